// A program the test starts beside itself (hvsim, the program itself), through posix_spawn: its
// input is a pipe, its output is dropped, its errors go to the test's. posix_spawn, unlike QProcess,
// leaves ThreadSanitizer's view of the test's own threads intact. Killed when the object goes.
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class SpawnedProgram {
public:
    // `env`: "NAME=value" entries that replace the test's variables of the same name or add to them.
    SpawnedProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}) {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        if (nowhere >= 0) posix_spawn_file_actions_adddup2(&actions, nowhere, 1);
        std::vector<std::string> vars = env;
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            const std::string name = var.substr(0, var.find('=') + 1);
            bool replaced = false;
            for (const std::string& v : env) replaced = replaced || v.rfind(name, 0) == 0;
            if (!replaced) vars.push_back(var);
        }
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        for (std::string& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        if (nowhere >= 0) close(nowhere);
        in_ = in[1];
    }
    ~SpawnedProgram() {
        if (Running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        CloseInput();
    }
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    bool Running() const { return pid_ > 0 && !ended_; }

    // One line on its input.
    bool Say(const std::string& line) {
        const std::string l = line + "\n";
        return in_ >= 0 && write(in_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
    }
    void CloseInput() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }
    void Signal(int number) {
        if (Running()) kill(pid_, number);
    }

    // Waits up to `timeout` for its end; true once it has ended.
    bool WaitForEnd(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Running()) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                ended_ = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ended_;
    }
    // After its end: whether it returned from main (or called exit), and with which code.
    bool ExitedNormally() const { return ended_ && WIFEXITED(status_); }
    int ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int status_ = 0;
    bool ended_ = false;
};
