/*
 * Builds freedesktop desktop entries for the game and writes them to the user's desktop folder and
 * applications menu. CreateDesktopShortcut first checks the launcher: when it reads as a Windows
 * program, it gets execute bits and its icon is installed, with a theme icon as fallback. It then
 * fills one GameEntry and writes it twice: as the desktop file (mode 0755, marked trusted through
 * the tool) and as the menu file (mode 0644, no tool). DesktopEntryText quotes each Exec argument
 * and escapes every value. Failures only go to `log`; the returned ShortcutsMade tells which
 * entries exist and which icon they name.
 */
#include "installer/desktop_shortcut.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

#include "platform/files.h"
#include "platform/program_icon.h"
#include "platform/spawn.h"
#include "platform/unique_fd.h"
#include "platform/windows_program.h"

namespace enqx {

namespace {

// One Exec argument in double quotes; inside them ", `, $ and \ take a backslash, and % is
// doubled so it is not read as a field code.
std::string QuotedExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        // The backslash goes before the character and % is followed by a second %, e.g. a"b%c
        // becomes "a\"b%%c".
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
    // Only a first blank becomes \s, so " x" is written as "\sx" and is not trimmed as leading
    // whitespace when read.
    if (!escaped.empty() && escaped[0] == ' ')
        escaped.replace(0, 1, "\\s");
    return escaped;
}

// Adds the execute bits that go with the read bits, as TryExec needs; a Windows program unpacked
// from a package made on Windows has none. A link in the launcher's place is left alone, never
// followed to change another file.
void MakeExecutable(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // A launcher that already has the owner's execute bit is left as it is, along with anything
    // that is not a regular file.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mode & S_IXUSR))
        return;
    // Each read bit becomes the matching execute bit, e.g. 0644 | (0444 >> 2) = 0644 | 0111 =
    // 0755.
    const mode_t mode = st.st_mode & 07777;
    ::fchmod(fd.get(), mode | ((mode & 0444) >> 2));
}

void Log(const std::function<void(const std::string&)>& log, const std::string& line) {
    if (log)
        log(line);
}

}  // namespace

std::string DesktopEntryText(const GameEntry& entry) {
    std::string exec;
    for (const std::string& argument : entry.command)
        exec += (exec.empty() ? "" : " ") + QuotedExecArgument(argument);
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + EscapedValue(entry.name) + "\n";
    if (!entry.comment.empty())
        text += "Comment=" + EscapedValue(entry.comment) + "\n";
    if (!entry.tryExec.empty())
        text += "TryExec=" + EscapedValue(entry.tryExec) + "\n";
    text += "Exec=" + EscapedValue(exec) + "\n";
    if (!entry.folder.empty())
        text += "Path=" + EscapedValue(entry.folder) + "\n";
    if (!entry.icon.empty())
        text += "Icon=" + EscapedValue(entry.icon) + "\n";
    text += "Terminal=false\nCategories=Game;\n";
    return text;
}

bool CreateShellLink(const GameEntry& entry, const std::string& folder, const std::string& fileName,
                     unsigned mode, const std::string& trustTool, SpawnOutput toolOutput) {
    if (!IsFolder(folder))
        return false;
    const std::string path = folder + "/" + fileName;
    if (!WriteFileAtomically(path, DesktopEntryText(entry), mode))
        return false;
    // The tool's exit status is never checked; when its output is discarded, the last argument
    // says so as well.
    if (!trustTool.empty())
        SpawnDetached(trustTool, {"set", path, "metadata::trusted", "true"}, "", toolOutput,
                      toolOutput == SpawnOutput::Discarded);
    return true;
}

ShortcutsMade CreateDesktopShortcut(const std::string& installFolder,
                                    const GameShortcuts& shortcuts, const ConsoleSink& console,
                                    const std::function<void(const std::string&)>& log) {
    const std::string launcher = LauncherPath(installFolder);
    ShortcutsMade made;
    made.icon = kDefaultGameIcon;
    if (ReadWindowsProgramInfo(launcher)) {
        MakeExecutable(launcher);
        std::string why;
        // The entries name the installed icon only when InstallProgramIcon returns a non-empty
        // path. Otherwise they keep kDefaultGameIcon, and `why` says the reason.
        if (!InstallProgramIcon(launcher, DataHome(shortcuts.env), kGameEntryId, why).empty())
            made.icon = kGameEntryId;
        else
            Log(log, "game icon: " + why + "; the entries show " + kDefaultGameIcon);
    }
    GameEntry entry;
    entry.command = GameCommandLine(installFolder, shortcuts.gameStart);
    entry.folder = WithoutTrailingSlashes(installFolder);
    entry.tryExec = launcher;
    entry.name = kShortcutTitle;
    entry.comment = shortcuts.comment;
    entry.icon = made.icon;

    std::string why;
    if (const std::optional<std::string> desktop = UsableDesktopFolder(shortcuts.env, why)) {
        // This is the only entry that is executable and marked trusted, and the tool's lines go
        // where the game's own output goes.
        made.desktop = CreateShellLink(entry, *desktop, std::string(kShortcutTitle) + ".desktop",
                                       0755, shortcuts.trustTool, shortcuts.gameStart.output);
        if (made.desktop)
            WriteConsole(console, ConsoleStream::Out, "创建成功\n");
        else
            Log(log, "desktop shortcut: cannot be written into " + *desktop);
    } else {
        Log(log, "desktop shortcut: " + why + "; the game is in the applications menu only");
    }
    const std::string applications = DataHome(shortcuts.env) + "/applications";
    // CreateShellLink never creates its folder, so the applications folder must be created first;
    // a failure there leaves `menu` false.
    made.menu =
        MakeDirectoryPath(applications + "/") &&
        CreateShellLink(entry, applications, std::string(kGameEntryId) + ".desktop", 0644, "");
    if (!made.menu)
        Log(log, "menu entry: cannot be written into " + applications);
    return made;
}

}  // namespace enqx
