// A child process that locks a file through qoafa::FileLock and holds the lock until told to
// unlock or to exit; the parent learns each step through a pipe.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qoafa/file_lock.h"

namespace qoafa::test {

class LockingChild {
public:
    enum class Release : char { unlock = 'u', exit = 'x' };

    explicit LockingChild(const std::string& hostPath) {
        int toChild[2];
        int toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            runChild(hostPath, toChild[0], toParent[1]);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        command_ = toChild[1];
        report_ = toParent[0];
    }
    ~LockingChild() {
        ::close(command_);
        ::close(report_);
        if (pid_ > 0) {
            int ignored = 0;
            ::waitpid(pid_, &ignored, 0);
        }
    }
    LockingChild(const LockingChild&) = delete;
    LockingChild& operator=(const LockingChild&) = delete;

    // 'L' once the child holds the lock; 'E' when it could not take it.
    char awaitLocked() { return readOne(); }
    void release(Release how) {
        const char c = static_cast<char>(how);
        if (::write(command_, &c, 1) != 1) std::abort();
    }
    // Waits for the child to end; true when it ended normally.
    bool join() {
        int status = 0;
        const bool ok = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        pid_ = -1;
        return ok;
    }

private:
    char readOne() {
        char c = 0;
        return ::read(report_, &c, 1) == 1 ? c : '?';
    }

    [[noreturn]] static void runChild(const std::string& hostPath, int commands, int reports) {
        std::FILE* file = std::fopen(hostPath.c_str(), "r+b");
        char answer = 'E';
        char how = 0;
        try {
            if (file != nullptr) {
                qoafa::FileLock lock(file);
                lock.lock();
                answer = 'L';
                if (::write(reports, &answer, 1) != 1) ::_exit(2);
                if (::read(commands, &how, 1) != 1) ::_exit(3);
                if (how == static_cast<char>(Release::exit)) ::_exit(0);  // the lock ends with the process
                lock.unlock();
                ::_exit(0);
            }
        } catch (...) {
        }
        if (::write(reports, &answer, 1) != 1) ::_exit(4);
        ::_exit(1);
    }

    pid_t pid_ = -1;
    int command_ = -1;
    int report_ = -1;
};

}  // namespace qoafa::test
