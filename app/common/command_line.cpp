// The command-line rules every program of the project reads by (see command_line.h).
#include "app/common/command_line.h"

#include "app/common/program_io.h"

namespace {

// How many dashes an argument starts with as an option: two, one, or none for an operand.
std::size_t dashesOf(const std::string& argument) {
    // compare clips its range to the text's length, so an empty argument or a lone "-" is handled
    // without a throw; the lone dash counts as an option with an empty name.
    if (argument.compare(0, 2, "--") == 0) return 2;
    return argument.compare(0, 1, "-") == 0 ? 1 : 0;
}

// Starts from 36, beyond any digit or letter, so other characters fail the final test: 'f' is 15,
// a digit in base 16 but -1 in base 10.
int digitValue(char ch, int base) {
    int value = 36;
    if (ch >= '0' && ch <= '9') value = ch - '0';
    else if (ch >= 'a' && ch <= 'z') value = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'Z') value = ch - 'A' + 10;
    return value < base ? value : -1;
}

}  // namespace

// Only the pointers are kept, so argv must outlive the reader as the table must; given_ starts
// with one false flag per table entry.
CommandLineReader::CommandLineReader(int argc, const char* const* argv, const CommandOption* options,
                                     std::size_t count, bool takesOperands)
    : argc_(argc), argv_(argv), options_(options), count_(count), takesOperands_(takesOperands), given_(count) {}

int CommandLineReader::optionNamed(const std::string& argument) const {
    const std::size_t dashes = dashesOf(argument);
    if (dashes == 0) return -1;
    // For "--frames=100" this takes 8 - 2 = 6 characters, "frames"; without '=' the count stays
    // huge and substr stops at the end.
    const std::string name = argument.substr(dashes, argument.find('=') - dashes);
    for (std::size_t i = 0; i < count_; ++i) {
        if (name == options_[i].name) return static_cast<int>(i);
    }
    return -1;
}

bool CommandLineReader::next(CommandArgument& argument) {
    // A fault is final: once error_ is set, every later call returns false and reads nothing more.
    if (!error_.empty() || at_ >= argc_) return false;
    const std::string text = argv_[at_++];
    argument = CommandArgument{};
    const std::size_t dashes = dashesOf(text);
    if (dashes == 0) {
        if (!takesOperands_) {
            error_ = "unexpected argument " + quotedValue(text) + " (see --help)";
            return false;
        }
        argument.written = text;
        return true;
    }
    const int option = optionNamed(text);
    if (option < 0) {
        error_ = "unknown option " + quotedValue(text) + " (see --help)";
        return false;
    }
    const CommandOption& entry = options_[option];
    const std::size_t equals = text.find('=');
    argument.option = option;
    argument.written = text.substr(0, equals);
    // Flags go by table place, not spelling, so -root after --root is a repeat too.
    if (given_[static_cast<std::size_t>(option)]) {
        error_ = argument.written + " given twice";
        return false;
    }
    given_[static_cast<std::size_t>(option)] = true;
    if (equals != std::string::npos) {
        if (!entry.takesValue) {
            error_ = argument.written + " takes no value";
            return false;
        }
        // "--frames=" passes with an empty value, which the caller has to judge.
        argument.value = text.substr(equals + 1);
    } else if (entry.takesValue) {
        // An option of the program's where the value should be is the next option, not a value.
        if (at_ >= argc_ || optionNamed(argv_[at_]) >= 0) {
            error_ = argument.written + " needs a value";
            return false;
        }
        // Stepping past the value keeps the next call from reading it as an argument; "-5" gets
        // here unless the table has an option "5".
        argument.value = argv_[at_++];
    }
    return true;
}

// value is written only on success; leading zeros are accepted, so "007" gives 7.
bool parseWholeNumber(const std::string& digits, int base, std::uint64_t most, std::uint64_t& value) {
    if (digits.empty()) return false;
    std::uint64_t accumulated = 0;
    for (char ch : digits) {
        const int digit = digitValue(ch, base);
        if (digit < 0) return false;
        accumulated = accumulated * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (accumulated > most) return false;  // stops long before any overflow
    }
    if (accumulated == 0) return false;
    value = accumulated;
    return true;
}
