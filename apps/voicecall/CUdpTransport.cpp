#include "CUdpTransport.h"

#if defined(__linux__)
#include <pthread.h>
#endif

#include <algorithm>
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
    if (dump_ != nullptr)
        std::fclose(dump_);
}

bool CUdpTransport::Open(const CEndpoint& local, const CEndpoint& remote, std::string& error)
{
    std::vector<CSocketAddress> locals, remotes;
    if (!CSocket::Resolve(local.address, static_cast<uint16_t>(local.port), locals, error)) {
        error = "--local: " + error;
        return false;
    }
    if (!CSocket::Resolve(remote.address, static_cast<uint16_t>(remote.port), remotes, error)) {
        error = "--remote: " + error;
        return false;
    }
    // The first local address (in the resolver's order) that the peer has
    // an address of the same family for and that can be bound.
    bool familyMatch = false;
    for (const CSocketAddress& here : locals) {
        const CSocketAddress* there = nullptr;
        for (const CSocketAddress& r : remotes)
            if (r.ipv6 == here.ipv6 && there == nullptr)
                there = &r;
        if (there == nullptr)
            continue;
        familyMatch = true;
        if (there->IsUnspecified() || there->IsBroadcast()) {
            error = "remote address " + there->HostText() + " cannot be a peer";
            return false;
        }
        if (!socket_.Open(here, error))
            continue;
        peer_ = *there;
        local_ = here;
        break;
    }
    if (!familyMatch) {
        auto family = [](const std::vector<CSocketAddress>& list) {
            return list.front().ipv6 ? "IPv6" : "IPv4";
        };
        error = "--local " + local.address + " is " + family(locals) + " and --remote " + remote.address + " " +
                family(remotes) + ": both must be of one family (e.g. --local [::1]:" +
                std::to_string(local.port) + " with an IPv6 peer)";
        return false;
    }
    if (!socket_.IsOpen())
        return false;  // the last bind's error
    std::string reason;
    if (!CSocket::Routable(peer_, reason)) {
        error = "remote " + peer_.ToString() + " is unreachable: " + reason;
        socket_.Close();
        return false;
    }
    opened_ = Clock::now();
    return true;
}

bool CUdpTransport::DumpTo(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> guard(mutex_);
    dump_ = std::fopen(path.c_str(), "wb");  // LF line ends on every platform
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
    // Named, so that a profile or /proc tells the threads apart.
    receiver_ = std::thread(&CUdpTransport::ReceiverLoop, this);
    if (!immediate_)
        sender_ = std::thread(&CUdpTransport::SenderLoop, this);
#if defined(__linux__)
    pthread_setname_np(receiver_.native_handle(), "vc-receive");
    if (sender_.joinable())
        pthread_setname_np(sender_.native_handle(), "vc-send");
#endif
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
    // Wakes the receiver's blocking read; sending still works.
    socket_.InterruptReceive();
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
    if (data == nullptr || length <= 0 || !socket_.IsOpen())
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

bool CUdpTransport::SendControl(const std::vector<uint8_t>& bytes)
{
    return socket_.IsOpen() && socket_.SendTo(bytes.data(), bytes.size(), peer_);
}

void CUdpTransport::Transmit(const uint8_t* data, size_t length)
{
    const bool sent = socket_.SendTo(data, length, peer_);
    std::lock_guard<std::mutex> guard(mutex_);
    if (!sent) {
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
    // Blocks until a datagram comes; Stop interrupts it.
    while (running_) {
        CSocketAddress from;
        const long got = socket_.ReceiveFrom(buffer.data(), buffer.size(), from);
        if (got < 0 || !running_)
            continue;  // an ICMP error from the peer's port, an interrupt, or Stop
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (from != peer_) {
                ++receiveFigures_.foreign;
                auto& kept = receiveFigures_.foreignSenders;
                if (kept.size() < ReceiveFigures::kForeignKept &&
                    std::find(kept.begin(), kept.end(), from) == kept.end())
                    kept.push_back(from);
                continue;
            }
            if (static_cast<size_t>(got) > buffer.size()) {
                ++receiveFigures_.oversized;
                continue;
            }
            ++receiveFigures_.datagrams;
            receiveFigures_.bytes += static_cast<uint64_t>(got);
            receiveFigures_.lastFromPeer = Clock::now();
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
