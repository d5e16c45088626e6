// The program room's chief header: the glue between the program and its platform (command line,
// the parent's console, the running mark, the font engine, the system's shutdown signals), none of
// which knows the window. The program's few command-line options, answered before any window or
// display is needed.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace varnok {

enum class HelpPlatform { Linux, Windows };

// What "--help" prints on each platform: where the settings are kept and where to read more
// differ between them.
std::string HelpText(HelpPlatform platform);

// What the command line asks of the window that starts.
struct LaunchChoices {
    // "--start": the window starts following the radio once its CAT link is open, whatever the
    // settings file kept.
    bool Start = false;
};

// Reads the arguments after the program name. "--help" (-h) and "--version" (-V) print to out
// and give 0; an unknown option or any other argument prints a message to err and gives 2;
// otherwise, with no arguments, "--start" or Qt's own window-system options (-platform, -display,
// -style ...), gives nothing and the window starts, with what it asks for in `launch` when given.
std::optional<int> AnswerCommandLine(std::span<const char* const> arguments, std::ostream& out,
                                     std::ostream& err, LaunchChoices* launch = nullptr);

// Every option AnswerCommandLine takes, spelled as the documents name it: the program's own
// ("--help", "-h", "--version", "-V", "--start"), then Qt's with one dash ("-platform" ...), which
// it also takes with two. The documents' drift test reads it.
std::vector<std::string> CommandLineOptions();

} // namespace varnok
