// The command line: help, version, starting to follow at once, and Qt's own options left for
// QApplication to take.
#include "app/program/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

#ifndef VARNOK_VERSION
#error "VARNOK_VERSION must name the program's version"
#endif

namespace varnok {

namespace {

// The usage line, the version line and each refusal take the program's name from here; the
// settings paths in the help text spell it out themselves.
constexpr std::string_view kProgram = "varnok-cat-sr";

// The options Qt 6 takes out of the command line itself: QCoreApplication, QGuiApplication,
// QApplication and the X11 platform plugin (-display, -name, -visual, -nograb, -dograb, and the
// X11 spellings -geometry, -title, -icon). Each takes its value as the next argument, a few also
// after '='; the flags take none.
enum class Takes { Nothing, NextArgument, NextArgumentOrAttached };

// The name is kept without dashes, since AnswerCommandLine strips one or two before it looks the
// option up.
struct QtOption {
    std::string_view name;
    Takes takes;
};

// The size must match the rows. One row too many does not compile, while one too few leaves an
// entry with an empty name, which a bare "--" would then match, as its name is empty once the
// dashes are gone.
constexpr std::array<QtOption, 24> kQtOptions = {{
    {"platform", Takes::NextArgument},
    {"platformpluginpath", Takes::NextArgument},
    {"platformtheme", Takes::NextArgument},
    {"plugin", Takes::NextArgument},
    {"qwindowgeometry", Takes::NextArgument},
    {"geometry", Takes::NextArgument},
    {"qwindowtitle", Takes::NextArgument},
    {"title", Takes::NextArgument},
    {"qwindowicon", Takes::NextArgument},
    {"icon", Takes::NextArgument},
    {"session", Takes::NextArgument},
    {"display", Takes::NextArgument},
    {"name", Takes::NextArgument},
    {"visual", Takes::NextArgument},
    {"style", Takes::NextArgumentOrAttached},
    {"stylesheet", Takes::NextArgumentOrAttached},
    {"qmljsdebugger", Takes::NextArgumentOrAttached},
    {"reverse", Takes::Nothing},
    {"testability", Takes::Nothing},
    {"widgetcount", Takes::Nothing},
    {"qdevel", Takes::Nothing},
    {"qdebug", Takes::Nothing},
    {"nograb", Takes::Nothing},
    {"dograb", Takes::Nothing},
}};

// Compares the whole name, case included, so "plat" does not find "platform". The caller strips
// the dashes and any "=value" first. The pointer leads into the constant table and stays good for
// the whole run.
const QtOption* FindQtOption(std::string_view name) {
    const auto found = std::find_if(kQtOptions.begin(), kQtOptions.end(),
                                    [name](const QtOption& option) { return option.name == name; });
    return found != kQtOptions.end() ? &*found : nullptr;
}

} // namespace

// Adding a row to kQtOptions is enough to list it here, but the program's own spellings are
// written out again and must be kept in step with the comparisons in AnswerCommandLine.
std::vector<std::string> CommandLineOptions() {
    std::vector<std::string> options = {"--help", "-h", "--version", "-V", "--start"};
    for (const QtOption& option : kQtOptions) {
        // Built by appending: MinGW's GCC 12 misreads "-" + string as an overlapping copy.
        std::string& added = options.emplace_back("-");
        added += option.name;
    }
    return options;
}

std::string HelpText(HelpPlatform platform) {
    std::string text =
        "Usage: " + std::string(kProgram) +
        " [OPTION]\n"
        "Keeps a Varnok frequency synthesizer board in step with the radio's tuning,\n"
        "following Pow.SDR over a CAT port (SDR-1000 mode) or the buttons of the window\n"
        "(SoftRock mode).\n"
        "\n"
        "      --start    start following the radio as soon as its link is open\n"
        "                 (SDR-1000 mode), as the Start button does\n"
        "  -h, --help     show this help and exit\n"
        "  -V, --version  show the version and exit\n"
        "\n"
        "Qt's own options (-platform, -display, -name, -title, -style ...) are passed\n"
        "on to Qt.\n"
        "The settings are kept in varnok-cat-sr.INI beside the program, or in\n";
    // Where Qt puts an application's configuration folder on each system (QStandardPaths'
    // AppConfigLocation, see settings_file.h), and the documentation that comes with the program.
    if (platform == HelpPlatform::Windows) {
        text += "%LOCALAPPDATA%\\varnok-cat-sr\\ when the program's folder is not writable\n"
                "(under Program Files, say).\n"
                "See README.txt in the program's folder for more.\n";
    } else {
        text += "~/.config/varnok-cat-sr/ when the program's folder is not writable.\n"
                "See varnok-cat-sr(1) for more.\n";
    }
    return text;
}

namespace {

void PrintVersion(std::ostream& out) {
    out << kProgram << ' ' << VARNOK_VERSION << '\n'
        << "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

// Gives back the exit code as well as printing, so that a caller can refuse and return in one
// statement.
int Refuse(std::ostream& err, std::string_view what, std::string_view argument) {
    err << kProgram << ": " << what << " '" << argument << "'\n"
        << "Try '" << kProgram << " --help' for more information.\n";
    return 2;
}

} // namespace

// Goes from left to right and stops at the first answer or refusal: "--help --bogus" prints the
// help and gives 0, while "--bogus --help" gives 2.
std::optional<int> AnswerCommandLine(std::span<const char* const> arguments, std::ostream& out,
                                     std::ostream& err, LaunchChoices* launch) {
    LaunchChoices choices;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        // A null entry is read as an empty argument, which the length check below refuses.
        const std::string_view argument = arguments[at] ? arguments[at] : "";
        if (argument == "--help" || argument == "-h") {
#ifdef _WIN32
            out << HelpText(HelpPlatform::Windows);
#else
            out << HelpText(HelpPlatform::Linux);
#endif
            return 0;
        }
        if (argument == "--version" || argument == "-V") {
            PrintVersion(out);
            return 0;
        }
        // Only the two-dash spelling matches; "-start" falls through to Qt's table, is not found
        // there and is refused.
        if (argument == "--start") {
            choices.Start = true;
            continue;
        }
        // A lone "-" is refused here too, so at least two characters are left for the look at
        // argument[1] below.
        if (argument.size() < 2 || argument[0] != '-') {
            return Refuse(err, "unexpected argument", argument);
        }
        // Qt takes its options with one dash or two.
        std::string_view name = argument.substr(argument[1] == '-' ? 2 : 1);
        // "--style=fusion" becomes "style=fusion", with '=' at 5, and is cut to "style". Without
        // '=' the position is npos and the cut keeps the whole name.
        const std::size_t equals = name.find('=');
        const bool valueAttached = equals != std::string_view::npos;
        name = name.substr(0, equals);
        const QtOption* option = FindQtOption(name);
        // "-platform=xcb" is refused although "-platform xcb" is taken, and so is a value attached
        // to a flag, such as "-reverse=1".
        if (option == nullptr ||
            (valueAttached && option->takes != Takes::NextArgumentOrAttached)) {
            return Refuse(err, "unknown option", argument);
        }
        // The tests' order matters: `at` moves on only when the value is the next argument. That
        // value is skipped unread, so in "-title --help" the second word is the title and no help
        // is printed. With "-title" last, `at` reaches the size and the option is refused.
        if (option->takes != Takes::Nothing && !valueAttached && ++at == arguments.size()) {
            return Refuse(err, "missing value after", argument);
        }
    }
    // Written only once the whole line has been accepted; help, version or a refusal leaves the
    // caller's choices as they were.
    if (launch != nullptr) {
        *launch = choices;
    }
    return std::nullopt;
}

} // namespace varnok
