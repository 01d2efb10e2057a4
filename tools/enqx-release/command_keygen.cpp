// enqx-release keygen KEYFILE: a new Ed25519 key pair for signing releases.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command.h"
#include "platform/fd_io.h"
#include "signing_key.h"
#include "verify/sha256.h"

namespace enqx::release {
namespace {

// Writes `text` to a new file at `path` with permission bits `mode`, never replacing a file that
// is there: it is written and flushed under a temporary name and then linked to its name, which
// fails when the name is taken. False with the reason otherwise; nothing is left behind then.
bool WriteNewFile(const std::string& path, const std::string& text, mode_t mode,
                  std::string& error) {
    const size_t slash = path.rfind('/');
    std::string temporary =
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
        ".enqx-key.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600 from the start
    if (fd < 0) {
        error = "cannot write beside " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok =
        ::fchmod(fd, mode) == 0 && WriteFully(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::link(temporary.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return ok;
}

int RunKeygen(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1 || arguments[0].empty() || arguments[0].starts_with("--"))
        return UsageError(kKeygenCommand, "expected exactly one KEYFILE");
    const std::string& keyFile = arguments[0];
    const std::string publicFile = keyFile + ".pub";
    for (const std::string& path : {keyFile, publicFile}) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            Complain(path + " is already there; a key is never replaced (remove it first)");
            return kExitFailed;
        }
    }
    std::string error;
    const std::unique_ptr<SigningKey> key = SigningKey::Generate(error);
    if (!key) {
        Complain(error);
        return kExitFailed;
    }
    const std::string publicPem = key->PublicPem();
    const std::string privatePem = key->PrivatePem();
    if (publicPem.empty() || privatePem.empty()) {
        Complain("cannot write the key in PEM form");
        return kExitFailed;
    }
    const bool written =
        WriteNewFile(publicFile, publicPem, 0644, error) &&
        (WriteNewFile(keyFile, privatePem, 0600, error) || (::unlink(publicFile.c_str()), false));
    if (!written) {
        Complain(error);
        return kExitFailed;
    }
    std::printf("%skey %s\nprivate key: %s (mode 0600)\npublic key: %s\n", publicPem.c_str(),
                HexText(key->publicKey()).c_str(), keyFile.c_str(), publicFile.c_str());
    return kExitOk;
}

}  // namespace

const Command kKeygenCommand = {
    "keygen",
    "KEYFILE",
    "      Make an Ed25519 key pair for signing releases: the private key in KEYFILE (PEM,\n"
    "      mode 0600; keep it off the mirrors) and the public key in KEYFILE.pub (PEM), which\n"
    "      goes into the build profile as release.pub. Prints the public key and its raw form\n"
    "      as the manifest names it. An existing KEYFILE or KEYFILE.pub is never replaced.",
    RunKeygen,
};

}  // namespace enqx::release
