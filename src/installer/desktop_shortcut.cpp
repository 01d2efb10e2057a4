#include "installer/desktop_shortcut.h"

#include <sys/stat.h>

#include <string_view>

#include "installer/game_launch.h"
#include "platform/files.h"
#include "platform/spawn.h"

namespace enqx {

namespace {

// One Exec argument in double quotes; inside them ", `, $ and \ take a backslash, and % is
// doubled so it is not read as a field code.
std::string QuotedExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted.push_back('\\');
        else if (c == '%')
            quoted.push_back('%');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

// A string value of the entry: backslash and line breaks escaped, a leading blank kept as \s.
std::string EscapedValue(std::string_view value) {
    std::string escaped;
    for (char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                escaped.push_back(c);
        }
    }
    if (!escaped.empty() && escaped[0] == ' ')
        escaped.replace(0, 1, "\\s");
    return escaped;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string DesktopEntryText(const std::string& target, const std::string& description) {
    const size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "" : target.substr(0, slash == 0 ? 1 : slash);
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + EscapedValue(description) + "\n";
    text += "Exec=" + EscapedValue(QuotedExecArgument(target)) + "\n";
    if (!folder.empty())
        text += "Path=" + EscapedValue(folder) + "\n";
    text += "Terminal=false\n";
    return text;
}

bool CreateShellLink(const std::string& target, const std::string& folder,
                     const std::string& fileName, const std::string& description,
                     int /*showCommand*/, const std::string& trustTool) {
    if (!IsFolder(folder))
        return false;
    const std::string path = folder + "/" + fileName;
    if (!WriteFileAtomically(path, DesktopEntryText(target, description), 0755))
        return false;
    if (!trustTool.empty())
        SpawnDetached(trustTool, {"set", path, "metadata::trusted", "true"});
    return true;
}

bool CreateDesktopShortcut(const std::string& installFolder, const UserDirsEnvironment& env,
                           const std::string& trustTool, const ConsoleSink& console) {
    const std::string fileName = std::string(kShortcutTitle) + ".desktop";
    if (CreateShellLink(LauncherPath(installFolder), DesktopFolder(env), fileName, kShortcutTitle,
                        1, trustTool))
        WriteConsole(console, ConsoleStream::Out, "创建成功\n");
    return true;
}

}  // namespace enqx
