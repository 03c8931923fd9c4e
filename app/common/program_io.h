// What every program of the project (the demo, its tools) does with its standard streams and
// with the values its messages echo, written once so that they all behave alike.
#pragma once

#include <string>

// Called by main (the demo's runDemo) before anything opens a descriptor. A descriptor 0, 1
// or 2 the program was started without is opened on /dev/null, so that no file, socket or X
// connection the program opens later takes its number and receives what was meant for the
// stream (or is read as it). Each is opened the
// wrong way round for its use (0 for writing, 1 and 2 for reading), so a read or write on it
// still fails as it would on the closed descriptor: a program started with >&- learns that
// its output went nowhere. False, with nothing said (there may be nowhere to say it), when
// /dev/null cannot be opened; the caller then ends with 1. Does nothing on Windows, where the
// C runtime keeps descriptors 0 to 2 for the standard handles whether or not they exist.
bool keepStandardDescriptorsOpen();

// The last word on standard output, at the end of a run and after --help or --version: its
// buffer flushed and any write to it checked. False, after one line on standard error
// ("PROGRAM: cannot write standard output: WHY"), when anything written to it did not reach it.
bool finishStandardOutput(const char* program);
// Flushes what was written to standard output so far, as a run's lines must arrive when they
// are printed; false when that fails, whose reason finishStandardOutput then gives (a pipe whose
// reader has gone says nothing of it later).
bool flushStandardOutput();

// An outside value (an argument, a file name, a variable) as an error line echoes it: in
// single quotes, every control byte written as an escape (\n, \t, \r, \x1b, also the C1
// controls and bytes that are not UTF-8), and every character that is not shown but changes
// how the text around it is (Unicode's format characters: the bidirectional overrides and
// isolates, the zero-width ones, the byte-order mark; the line and paragraph separators) as
// its code point (\u202e, \u{e0001}), so the line stays one line, reads as it is, and sends the
// terminal nothing but text. The page's failure lines (app/web/page.js) escape the same.
std::string quotedValue(const std::string& value);
