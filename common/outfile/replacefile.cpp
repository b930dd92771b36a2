#include "common/outfile/replacefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char kTemporarySuffix[] = ".partial-XXXXXX";   // mkstemp's pattern
constexpr mode_t kNewFileMode = 0666;        // before the umask, as fopen creates files
constexpr mode_t kPermissionBits = 07777;
constexpr int kSignalExitBase = 128;         // exit status after an interrupt: 128 + signal, as shells report
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The temporary file for the signal handler, which may only use what is
// safe there: a fixed buffer, unlink and _exit.
char interruptedTemporary[4096];
bool handlersInstalled = false;

void removeTemporaryAndExit(int signalNumber)
{
    if (interruptedTemporary[0] != '\0') unlink(interruptedTemporary);
    _exit(kSignalExitBase + signalNumber);
}

// The permission bits of the new file: those of the file it replaces, or
// what fopen would give a new file.
mode_t newFileMode(const struct stat* existing)
{
    if (existing != nullptr) return existing->st_mode & kPermissionBits;
    const mode_t mask = umask(0);
    umask(mask);
    return kNewFileMode & ~mask;
}

} // namespace

bool replacingOpen(ReplacingFile& out, const std::string& name)
{
    out = ReplacingFile{};
    out.name = name;
    // A link is written through: the file it names is the one replaced.
    struct stat link;
    if (lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* target = realpath(name.c_str(), nullptr);
        if (target != nullptr) {
            out.name = target;
            std::free(target);
        }
    }
    struct stat info;
    const bool exists = stat(out.name.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return false;
    if (exists && access(out.name.c_str(), W_OK) != 0) return false;
    if (exists && !S_ISREG(info.st_mode)) {
        out.file = std::fopen(out.name.c_str(), "wb");
        return out.file != nullptr;
    }

    std::vector<char> pattern(out.name.begin(), out.name.end());
    pattern.insert(pattern.end(), kTemporarySuffix, kTemporarySuffix + std::strlen(kTemporarySuffix));
    pattern.push_back('\0');
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) return false;
    out.temporary = pattern.data();
    if (out.temporary.size() < sizeof interruptedTemporary)
        std::memcpy(interruptedTemporary, out.temporary.c_str(), out.temporary.size() + 1);
    if (!handlersInstalled) {
        for (int signalNumber : kInterruptSignals) std::signal(signalNumber, removeTemporaryAndExit);
        handlersInstalled = true;
    }
    if (fchmod(descriptor, newFileMode(exists ? &info : nullptr)) != 0) {
        // Only the permission bits are affected; the file is still written.
    }
    out.file = fdopen(descriptor, "wb");
    if (out.file == nullptr) {
        close(descriptor);
        replacingDiscard(out);
        return false;
    }
    return true;
}

void replacingDiscard(ReplacingFile& out)
{
    interruptedTemporary[0] = '\0';
    if (out.file != nullptr) std::fclose(out.file);
    out.file = nullptr;
    if (!out.temporary.empty()) unlink(out.temporary.c_str());
    out.temporary.clear();
}

bool replacingCommit(ReplacingFile& out)
{
    if (out.file == nullptr) return false;
    const bool written = std::ferror(out.file) == 0;
    const bool closed = std::fclose(out.file) == 0;
    out.file = nullptr;
    if (!written || !closed || (!out.temporary.empty() && rename(out.temporary.c_str(), out.name.c_str()) != 0)) {
        replacingDiscard(out);
        return false;
    }
    interruptedTemporary[0] = '\0';
    out.temporary.clear();
    return true;
}
