// How every program of the project (the demo and its tools) reads its command line, written
// once so that they all take options alike:
// - an option is written with one dash or two (-root, --root), a value after '=' (--frames=100)
//   or as the next argument, unless that argument is itself one of the program's options: the
//   value is then missing, as it is at the end of the line;
// - an unknown option, one given twice, a value given to an option that takes none, a missing
//   value, and any argument that is no option where the program takes no operands, are each
//   refused in one line naming the argument as it was written (quoted where it is the user's);
// - options and operands may come in any order;
// - the whole line is read: --help and --version answer only a line without a fault.
// Each program keeps its table of options and what their values mean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One option of a program's table.
struct CommandOption {
    const char* name;  // without its dashes
    bool takesValue;
};

// One argument as read: an option of the table, with its value, or an operand.
struct CommandArgument {
    int option = -1;      // the option's place in the table; -1 for an operand
    std::string written;  // the option as written without its value ("-root", "--frames"), or the operand
    std::string value;    // the option's value; empty for one that takes none
};

class CommandLineReader {
public:
    // Reads argv[1 ...] against the table of count options; operands are refused unless the
    // program takes them. The table outlives the reader.
    CommandLineReader(int argc, const char* const* argv, const CommandOption* options, std::size_t count,
                      bool takesOperands);

    // The next argument, in order: true with it in argument; false at the end of the line, or
    // at a fault, which error() then names.
    bool next(CommandArgument& argument);
    // One line without the program's name or a newline; empty until a fault is met.
    const std::string& error() const { return error_; }

private:
    // The table's entry for an argument written as an option ("--frames=3" names "frames"),
    // or -1; no entry for an argument that is no option.
    int optionNamed(const std::string& argument) const;

    int argc_;
    const char* const* argv_;
    const CommandOption* options_;
    std::size_t count_;
    bool takesOperands_;
    int at_ = 1;
    std::vector<bool> given_;
    std::string error_;
};

// A whole number from 1 to most written in base (10 or 16) with its digits and nothing else:
// "12abc", "+3", " 4", "1e3", "" and 0 are not, nor anything past most (at most 2^32; read
// without overflow, however long).
bool parseWholeNumber(const std::string& digits, int base, std::uint64_t most, std::uint64_t& value);
