#include "LoopbackService.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ExternalTool.h"
#include "ShellQuoted.h"

namespace orvane::testing {

namespace {

constexpr int kStartSeconds = 20;
constexpr int kStopSeconds = 10;

bool runs(const std::string& python, const std::string& code)
{
    return RunProgram({python, "-c", code}, {}, 30).status == 0;
}

// Waits for the child to end, up to `seconds`: true when it did.
bool reaped(int pid, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        const int got = ::waitpid(pid, nullptr, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

std::string LoopbackService::Python(bool ftp, std::string& whyNot)
{
    // Debian's own interpreter first: python3-pyftpdlib is installed for it.
    for (const std::string candidate : {"/usr/bin/python3", "python3"}) {
        if (!HaveProgram(candidate) || !runs(candidate, "import http.server"))
            continue;
        if (!ftp || runs(candidate, "import pyftpdlib"))
            return candidate;
    }
    whyNot = ftp ? "no python3 with pyftpdlib (Debian: python3-pyftpdlib); the FTP tests need it"
                 : "no python3 on this machine";
    return {};
}

LoopbackService::~LoopbackService()
{
    Stop();
}

bool LoopbackService::Start(const ServiceOptions& options, std::string& whyNot)
{
    const std::string python = Python(options.ftp, whyNot);
    if (python.empty())
        return false;
    std::vector<std::string> args = {python, ORVANE_UPLOAD_SERVICE_SCRIPT, "--log", scratch_.file("events")};
    if (options.ftp) {
        std::filesystem::create_directory(scratch_.file("ftp"));
        args.insert(args.end(), {"--ftp-root", scratch_.file("ftp")});
        if (options.ftpBytesPerSecond > 0)
            args.insert(args.end(), {"--ftp-rate", std::to_string(options.ftpBytesPerSecond)});
    }
    if (!options.answer.empty()) {
        std::ofstream(scratch_.file("answer"), std::ios::binary) << options.answer;
        args.insert(args.end(), {"--answer-file", scratch_.file("answer")});
    }
    args.insert(args.end(), {"--credentials-status", std::to_string(options.credentialsStatus)});
    https_ = !options.tlsCertificate.empty();
    if (https_)
        args.insert(args.end(), {"--tls-cert", options.tlsCertificate});

    // Everything the child needs is made before fork: it only rewires its
    // standard input and output and execs.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return (whyNot = "pipe failed"), false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return (whyNot = "pipe failed"), false;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (pid_ < 0) {
        whyNot = "fork failed";
        Stop();
        return false;
    }
    if (!readPorts(whyNot)) {
        Stop();
        return false;
    }
    return true;
}

// The first line the stand-in prints: its ports and the login it hands out.
bool LoopbackService::readPorts(std::string& whyNot)
{
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd wait{fromChild_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, int(left.count())) <= 0) {
            whyNot = "the service stand-in did not start within " + std::to_string(kStartSeconds) + " seconds";
            return false;
        }
        char buffer[512];
        const ssize_t got = ::read(fromChild_, buffer, sizeof buffer);
        if (got <= 0) {
            whyNot = "the service stand-in ended before it started";
            return false;
        }
        line.append(buffer, size_t(got));
    }
    const nlohmann::json started = nlohmann::json::parse(line.substr(0, line.find('\n')), nullptr, false);
    if (started.is_discarded() || started.contains("error")) {
        whyNot = started.is_discarded() ? "the service stand-in said: " + line : started["error"].get<std::string>();
        return false;
    }
    httpPort_ = started["http_port"].get<int>();
    ftpPort_ = started["ftp_port"].get<int>();
    user_ = started["user"].get<std::string>();
    password_ = started["password"].get<std::string>();
    hash_ = started["hash"].get<std::string>();
    return true;
}

void LoopbackService::Stop()
{
    if (toChild_ >= 0)
        ::close(toChild_);   // standard input ends: the stand-in leaves
    if (pid_ > 0 && !reaped(pid_, kStopSeconds)) {
        ::kill(pid_, SIGKILL);
        reaped(pid_, kStopSeconds);
    }
    if (fromChild_ >= 0)
        ::close(fromChild_);
    toChild_ = fromChild_ = pid_ = -1;
}

std::vector<std::string> LoopbackService::Events() const
{
    std::vector<std::string> events;
    std::ifstream log(scratch_.file("events"));
    for (std::string line; std::getline(log, line);)
        events.push_back(line);
    return events;
}

int LoopbackService::EventIndex(const std::string& event) const
{
    const std::vector<std::string> events = Events();
    const auto at = std::find(events.begin(), events.end(), event);
    return at == events.end() ? -1 : int(at - events.begin());
}

int UnusedLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0)
        ::close(s);
    return port;
}

std::string Md5sumOfStart(const std::string& path, uint64_t bytes)
{
    const ToolOutput out =
        RunProgram({"sh", "-c", "head -c " + std::to_string(bytes) + " " + ShellQuoted(path) + " | md5sum"});
    if (out.status != 0 || out.out.size() < 32)
        return {};
    std::string hex = out.out.substr(0, 32);
    for (char& c : hex)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

} // namespace orvane::testing
