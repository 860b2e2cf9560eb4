// One word of a command line as a POSIX shell reads it back: the arena prints the commands that
// repeat a run and replay its matches, the study the command that goes on with it, and a path
// with a space or a quote in it must still be one word when the line is pasted into a shell.
#pragma once

#include <string>

// The word unchanged when it holds only characters no shell treats specially (letters, digits
// and _ - + = : , . / @ %), else in single quotes, each ' written as '\''; '' for an empty word.
std::string ShellQuote(const std::string& word);
