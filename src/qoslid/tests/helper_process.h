// A helper process for the cross-process tests: commands go line by line to its standard input,
// and each command's answer comes back as one line on its standard output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern char** environ;

namespace qoslid::test {

class HelperProcess {
public:
    HelperProcess() {
        int toChild[2];
        int toParent[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(toParent, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, toParent[1], 1);
        char path[] = QOSLID_TEST_HELPER;
        char* argv[] = {path, nullptr};
        if (posix_spawn(&pid_, path, &actions, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(toParent[1]);
        commands_ = toChild[1];
        answers_ = ::fdopen(toParent[0], "r");
    }
    ~HelperProcess() {
        if (commands_ >= 0) ::close(commands_);  // the helper ends at the end of its input
        if (answers_ != nullptr) std::fclose(answers_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Sends one command and returns its answer ("" when the helper has gone).
    std::string call(const std::string& command) {
        send(command);
        return answer();
    }
    void send(const std::string& command) {
        const std::string line = command + "\n";
        if (::write(commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("helper gone");
        }
    }
    std::string answer() {
        char buffer[4096];
        if (std::fgets(buffer, sizeof buffer, answers_) == nullptr) return {};
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    pid_t pid() const { return pid_; }
    // Whether the helper has ended (it is not reaped: the destructor or wait does that).
    bool ended() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    }
    // Ends its input, waits for it to end and answers its exit status (-1 when it did not exit).
    int wait() {
        ::close(commands_);
        commands_ = -1;
        int status = 0;
        const bool reaped = ::waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Ends the helper at once, with whatever it holds, and reaps it.
    void kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int commands_ = -1;
    std::FILE* answers_ = nullptr;
};

}  // namespace qoslid::test
