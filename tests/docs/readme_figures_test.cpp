// The frame's stage table of docs/performance.md read as a reader checks it: each share is its
// stage's time over the whole frame's, and the shares with the times they stand for add up to
// that row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TableRow {
    std::string stage;
    double milliseconds = -1.0;  // -1 when the row gives no time
    double share = -1.0;         // percent; -1 when the row gives none
    int shareDecimals = 0;
    int timeDecimals = 0;
};

std::vector<std::string> cellsOf(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line.substr(1));
    std::string cell;
    while (std::getline(in, cell, '|')) cells.push_back(cell);
    return cells;
}

// "**30.9 ms**" -> 30.9 with 1 decimal; "1.04 %" -> 1.04 with 2; false for anything else.
bool numberBefore(std::string cell, const std::string& unit, double& value, int& decimals) {
    std::string digits;
    for (char ch : cell)
        if ((ch >= '0' && ch <= '9') || ch == '.') digits += ch;
        else if (ch != '*' && ch != ' ' && ch != ',') break;
    if (digits.empty() || cell.find(unit) == std::string::npos) return false;
    value = std::strtod(digits.c_str(), nullptr);
    const std::string::size_type point = digits.find('.');
    decimals = point == std::string::npos ? 0 : static_cast<int>(digits.size() - point - 1);
    return true;
}

// The rows of the table whose header names the share of the whole frame.
std::vector<TableRow> frameTable(const std::string& documentPath) {
    std::ifstream in(documentPath);
    std::vector<TableRow> rows;
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (!inTable) {
            inTable = line.rfind("| stage |", 0) == 0 && line.find("share of the whole frame") != std::string::npos;
            continue;
        }
        if (line.empty() || line[0] != '|') break;
        if (line.rfind("|---", 0) == 0) continue;
        const std::vector<std::string> cells = cellsOf(line);
        if (cells.size() < 4) continue;
        TableRow row;
        row.stage = cells[0];
        numberBefore(cells[1], "ms", row.milliseconds, row.timeDecimals);
        numberBefore(cells[3], "%", row.share, row.shareDecimals);
        rows.push_back(row);
    }
    return rows;
}

TEST(DocsPerformanceTable, SharesAreOfTheWholeFrameAndAddUp) {
    const std::vector<TableRow> rows = frameTable(std::string(TESSALOON_SOURCE_DIR) + "/docs/performance.md");
    ASSERT_FALSE(rows.empty()) << "no table headed \"share of the whole frame\" in docs/performance.md";

    const TableRow* whole = nullptr;
    for (const TableRow& row : rows)
        if (row.share == 100.0) whole = &row;
    ASSERT_NE(nullptr, whole) << "no row marked 100 % in docs/performance.md";
    ASSERT_GT(whole->milliseconds, 0.0);

    double shares = 0.0, times = 0.0, shareSlack = 0.0, timeSlack = 0.0;
    for (const TableRow& row : rows) {
        if (&row == whole || row.share < 0.0) continue;
        SCOPED_TRACE(row.stage);
        ASSERT_GE(row.milliseconds, 0.0) << "a share without a time";
        // Half a unit of the last digit shown, of the share and of both times it comes from.
        const double shareUnit = 0.5 * std::pow(10.0, -row.shareDecimals);
        const double rowTimeUnit = 0.5 * std::pow(10.0, -row.timeDecimals);
        const double wholeTimeUnit = 0.5 * std::pow(10.0, -whole->timeDecimals);
        const double exact = 100.0 * row.milliseconds / whole->milliseconds;
        const double fromTimes = 100.0 * (rowTimeUnit / whole->milliseconds +
                                          row.milliseconds * wholeTimeUnit / (whole->milliseconds * whole->milliseconds));
        EXPECT_LE(std::fabs(row.share - exact), shareUnit + fromTimes + 1e-9)
            << row.share << " % is not " << row.milliseconds << " ms of " << whole->milliseconds << " ms";
        shares += row.share;
        times += row.milliseconds;
        shareSlack += shareUnit;
        timeSlack += rowTimeUnit;
    }
    EXPECT_LE(std::fabs(shares - 100.0), shareSlack + 1e-9) << "the shares add up to " << shares << " %";
    EXPECT_LE(std::fabs(times - whole->milliseconds), timeSlack + 0.5 * std::pow(10.0, -whole->timeDecimals) + 1e-9)
        << "the times add up to " << times << " ms";
}

}  // namespace
