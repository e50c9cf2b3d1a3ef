// A child process that locks a file through qoafa::FileLock and holds the lock until told to
// unlock or to exit; the parent learns each step from its reports. The child is a fresh process
// of the test program: it shares no library state, threads or handles with the test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qoafa/file_lock.h"
#include "zr9test/child_process.h"

namespace qoafa::test {

class LockingChild {
public:
    enum class Release : char { unlock = 'u', exit = 'x' };

    explicit LockingChild(const std::string& hostPath) : child_(kBody, {hostPath}) {}
    LockingChild(const LockingChild&) = delete;
    LockingChild& operator=(const LockingChild&) = delete;

    // 'L' once the child holds the lock; 'E' when it could not take it; '?' when it ended or
    // hung without saying.
    char awaitLocked() {
        const int c = child_.next();
        return c < 0 ? '?' : static_cast<char>(c);
    }
    void release(Release how) { child_.send(static_cast<char>(how)); }
    // Waits for the child to end; true when it ended normally.
    bool join() { return child_.wait() == 0; }

private:
    static int run(const zr9test::ChildLink& link) {
        std::FILE* file = std::fopen(link.argument(0).c_str(), "r+b");
        if (file == nullptr) {
            link.report('E');
            return 1;
        }
        int answer = 1;
        try {
            qoafa::FileLock lock(file);
            lock.lock();
            link.report('L');
            const int how = link.awaitByte();
            // The lock ends with the process: neither unlocked nor closed before it.
            if (how == static_cast<char>(Release::exit)) std::exit(0);
            lock.unlock();
            answer = how < 0 ? 3 : 0;
        } catch (...) {
            link.report('E');
        }
        std::fclose(file);
        return answer;
    }

    static inline const zr9test::ChildBody kBody{"LockingChild.lockAndHold", &LockingChild::run};

    zr9test::ChildProcess child_;
};

}  // namespace qoafa::test
