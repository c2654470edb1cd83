#include "cli/safe_write.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace clipmill::cli {

namespace {

std::string FileKindText(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a named pipe (FIFO)";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

// The temporary file being written, which a signal that ends the program removes first; set and cleared only
// while those signals are blocked.
const char* volatile PendingTemporary = nullptr;

extern "C" void RemoveTemporaryAndEnd(int signal) {
    if (const char* temporary = PendingTemporary) {
        unlink(temporary);
    }
    // The handler was reset to the default action on entry: raised again once it returns, the signal ends the
    // program with its usual status.
    raise(signal);
}

// While it lives, SIGTERM, SIGINT and SIGHUP remove the temporary file before they end the program; those
// the program ignores stay ignored.
class TemporaryFileGuard {
public:
    TemporaryFileGuard() {
        sigemptyset(&Signals_);
        for (const int signal : EndingSignals) {
            sigaddset(&Signals_, signal);
        }
        Block();
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryAndEnd;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
            sigaction(EndingSignals[i], nullptr, &Old_[i]);
            if (Old_[i].sa_handler != SIG_IGN) {
                sigaction(EndingSignals[i], &action, nullptr);
            }
        }
        Unblock();
    }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
    ~TemporaryFileGuard() {
        Block();
        PendingTemporary = nullptr;
        for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
            sigaction(EndingSignals[i], &Old_[i], nullptr);
        }
        Unblock();  // a signal that came meanwhile now meets its old action
    }
    void Block() { pthread_sigmask(SIG_BLOCK, &Signals_, &Mask_); }
    void Unblock() { pthread_sigmask(SIG_SETMASK, &Mask_, nullptr); }

private:
    static constexpr std::array<int, 3> EndingSignals = {SIGTERM, SIGINT, SIGHUP};
    sigset_t Signals_{};
    sigset_t Mask_{};  // the mask before Block
    std::array<struct sigaction, EndingSignals.size()> Old_{};
};

}  // namespace

std::variant<WriteTarget, Failure> CheckWriteTarget(const std::string& path,
                                                    const std::optional<struct stat>& picture) {
    namespace fs = std::filesystem;
    const std::string cannot = Shown(path) + ": cannot be written: ";
    constexpr int MaxLinks = 40;  // as the kernel follows them
    fs::path target = path;
    for (int links = 0;; ++links) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error))) {
            break;  // a missing file is created; a path that cannot be looked at fails at the write, with its reason
        }
        if (links == MaxLinks) {
            return Failure{ExportCannotWrite, cannot + std::strerror(ELOOP)};
        }
        const fs::path next = fs::read_symlink(target, error);
        if (error) {
            return Failure{ExportCannotWrite, cannot + error.message()};
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    WriteTarget write{target.string(), std::nullopt};
    struct stat existing {};
    if (stat(write.Path.c_str(), &existing) != 0) {
        return write;
    }
    if (!S_ISREG(existing.st_mode)) {
        return Failure{ExportCannotWrite, cannot + "it is " + FileKindText(existing.st_mode) +
                                              ", not a regular file; it is left as it is"};
    }
    if (picture && picture->st_dev == existing.st_dev && picture->st_ino == existing.st_ino) {
        return Failure{ExportCannotWrite, cannot + "it is the picture being read; it is left as it is"};
    }
    if (access(write.Path.c_str(), W_OK) != 0) {
        return Failure{ExportCannotWrite, cannot + std::strerror(errno)};
    }
    write.Existing = existing;
    return write;
}

std::optional<std::string> WriteWholeFile(const WriteTarget& target, const std::vector<std::uint8_t>& bytes) {
    TemporaryFileGuard guard;
    std::string temporary = target.Path + ".XXXXXX";
    guard.Block();
    const int fd = mkstemp(temporary.data());
    const int openError = errno;
    if (fd >= 0) {
        PendingTemporary = temporary.c_str();
    }
    guard.Unblock();
    if (fd < 0) {
        return std::strerror(openError);
    }
    bool ok = true;
    if (target.Existing) {
        if (fchown(fd, target.Existing->st_uid, target.Existing->st_gid) != 0) {
            errno = 0;  // only root gives a file away; the permissions still hold
        }
        ok = fchmod(fd, target.Existing->st_mode & 07777) == 0;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        ok = fchmod(fd, 0666 & ~mask) == 0;
    }
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    guard.Block();
    if (ok && std::rename(temporary.c_str(), target.Path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
    }
    PendingTemporary = nullptr;
    guard.Unblock();
    if (!ok) {
        return error != 0 ? std::strerror(error) : "short write";
    }
    return std::nullopt;
}

}  // namespace clipmill::cli
