#include "CUdpTransport.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// Far above the largest paired packet (12 + 4 + 2 x 128 bytes).
constexpr size_t kReceiveBuffer = 2048;
}  // namespace

CUdpTransport::CUdpTransport(const CFaultSettings& faults, uint64_t seed)
    : opened_(Clock::now()), faults_(faults, seed), immediate_(faults_.Immediate())
{
}

CUdpTransport::~CUdpTransport()
{
    Stop();
    if (socket_ >= 0)
        close(socket_);
    if (dump_ != nullptr)
        std::fclose(dump_);
}

bool CUdpTransport::Open(const CEndpoint& local, const CEndpoint& remote, std::string& error)
{
    sockaddr_in bindAddress{};
    bindAddress.sin_family = AF_INET;
    bindAddress.sin_port = htons(static_cast<uint16_t>(local.port));
    if (inet_pton(AF_INET, local.address.c_str(), &bindAddress.sin_addr) != 1) {
        error = "local address '" + local.address + "' is not an IPv4 address";
        return false;
    }
    peer_.sin_family = AF_INET;
    peer_.sin_port = htons(static_cast<uint16_t>(remote.port));
    if (inet_pton(AF_INET, remote.address.c_str(), &peer_.sin_addr) != 1) {
        error = "remote address '" + remote.address + "' is not an IPv4 address";
        return false;
    }
    if (peer_.sin_addr.s_addr == htonl(INADDR_ANY) || peer_.sin_addr.s_addr == htonl(INADDR_BROADCAST)) {
        error = "remote address " + remote.address + " cannot be a peer";
        return false;
    }
    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (socket_ < 0) {
        error = std::string("cannot create a UDP socket: ") + std::strerror(errno);
        return false;
    }
    if (bind(socket_, reinterpret_cast<sockaddr*>(&bindAddress), sizeof bindAddress) != 0) {
        error = "cannot bind " + local.address + ":" + std::to_string(local.port) + ": " +
                std::strerror(errno);
        close(socket_);
        socket_ = -1;
        return false;
    }
    // A route check: connecting a UDP socket sends nothing but fails at once
    // when the peer cannot be reached from here at all.
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe >= 0) {
        const bool routed = connect(probe, reinterpret_cast<sockaddr*>(&peer_), sizeof peer_) == 0;
        const int reason = errno;
        close(probe);
        if (!routed) {
            error = "remote " + remote.address + ":" + std::to_string(remote.port) +
                    " is unreachable: " + std::strerror(reason);
            close(socket_);
            socket_ = -1;
            return false;
        }
    }
    opened_ = Clock::now();
    return true;
}

bool CUdpTransport::DumpTo(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> guard(mutex_);
    dump_ = std::fopen(path.c_str(), "w");
    if (dump_ == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

double CUdpTransport::Since(Clock::time_point t) const
{
    return std::chrono::duration<double>(t - opened_).count();
}

void CUdpTransport::StartReceiving(Handler handler)
{
    handler_ = std::move(handler);
    running_ = true;
    receiver_ = std::thread(&CUdpTransport::ReceiverLoop, this);
    if (!immediate_)
        sender_ = std::thread(&CUdpTransport::SenderLoop, this);
}

void CUdpTransport::Stop()
{
    {
        // Under the lock, so that the sender cannot miss the wake-up.
        std::lock_guard<std::mutex> guard(mutex_);
        if (!running_.exchange(false))
            return;
    }
    wake_.notify_all();
    if (sender_.joinable())
        sender_.join();
    if (receiver_.joinable())
        receiver_.join();
    // What the simulated network still holds goes out now.
    std::multimap<Clock::time_point, Pending> rest;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        rest.swap(queue_);
    }
    for (auto& item : rest)
        Transmit(item.second.bytes.data(), item.second.bytes.size());
}

int RTVOICE_METHOD CUdpTransport::SendVoicePacket(int /*channel*/, const void* data, int length,
                                                  unsigned short level)
{
    if (data == nullptr || length <= 0 || socket_ < 0)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const Clock::time_point now = Clock::now();
    CFaultSimulator::Decision decision;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++sendFigures_.offered;
        sendFigures_.lastLevel = level;
        sendEvents_.push_back({Since(now), level});
        decision = faults_.Next();
        if (decision.drop) {
            ++sendFigures_.dropped;
            return 0;
        }
        if (decision.reordered)
            ++sendFigures_.reordered;
        if (!immediate_) {
            queue_.emplace(now + std::chrono::milliseconds(decision.holdMs),
                           Pending{std::vector<uint8_t>(bytes, bytes + length)});
            wake_.notify_one();
            return 0;
        }
    }
    Transmit(bytes, static_cast<size_t>(length));
    return 0;
}

void CUdpTransport::Transmit(const uint8_t* data, size_t length)
{
    const ssize_t sent =
        sendto(socket_, data, length, 0, reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    std::lock_guard<std::mutex> guard(mutex_);
    if (sent != static_cast<ssize_t>(length)) {
        ++sendFigures_.sendErrors;
        return;
    }
    sendFigures_.sent.Count(data, length);
    if (dump_ != nullptr) {
        std::fprintf(dump_, "%.1f %zu ", Since(Clock::now()) * 1000.0, length);
        for (size_t i = 0; i < length; ++i)
            std::fprintf(dump_, "%02x", data[i]);
        std::fputc('\n', dump_);
    }
}

void CUdpTransport::SenderLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto due = queue_.begin()->first;
        if (Clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        Pending item = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        lock.unlock();
        Transmit(item.bytes.data(), item.bytes.size());
        lock.lock();
    }
}

void CUdpTransport::ReceiverLoop()
{
    std::vector<uint8_t> buffer(kReceiveBuffer);
    while (running_) {
        pollfd pfd{socket_, POLLIN, 0};
        const int ready = poll(&pfd, 1, 50);
        if (ready <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(socket_, buffer.data(), buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0)
            continue;  // an ICMP error from the peer's port, or an interrupt
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (from.sin_addr.s_addr != peer_.sin_addr.s_addr || from.sin_port != peer_.sin_port) {
                ++receiveFigures_.foreign;
                continue;
            }
            if (static_cast<size_t>(got) > buffer.size()) {
                ++receiveFigures_.oversized;
                continue;
            }
            ++receiveFigures_.datagrams;
            receiveFigures_.bytes += static_cast<uint64_t>(got);
        }
        if (handler_)
            handler_(buffer.data(), static_cast<size_t>(got));
    }
}

CUdpTransport::SendFigures CUdpTransport::Sent() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return sendFigures_;
}

CUdpTransport::ReceiveFigures CUdpTransport::Received() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return receiveFigures_;
}

std::vector<CUdpTransport::SendEvent> CUdpTransport::SendEvents() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return sendEvents_;
}
