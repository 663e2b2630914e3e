/*
 * Stands in for an MQTT broker on one thread, which polls a wake pipe, the listener and every
 * client. It buffers bytes per connection, cuts them into whole packets and answers each packet by
 * its type as the options say. SUBACK, subscription greetings and PUBLISH acknowledgements go
 * through a per-connection queue that can space them out by an interval, while CONNACK, PUBCOMP
 * and PINGRESP go out at once. Counters of connects, MQTT 3.1 connects, subscribes and publishes
 * are kept. The destructor writes to the pipe to end the loop, joins the thread, then closes the
 * listener and the pipe.
 */
#include "scripted_broker_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <map>
#include <vector>

#include "loopback_listener_posix.h"

namespace testsupport {
namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// Bytes received and not yet handled, and answers held back to go out later.
struct Connection {
    // Bytes that do not yet form a whole packet wait here until more arrive.
    Bytes received;
    // Held answers with the time each becomes due; each due time is later than the one before, so
    // the front is always the earliest.
    std::deque<std::pair<Clock::time_point, Bytes>> delayed;
    // Due time of the last held answer; the next one is spaced one interval after it.
    Clock::time_point lastDue = Clock::now();
};

// Loops because send may write only part; on an error or a closed peer it stops quietly and the
// rest is not sent.
void Send(int fd, const Bytes& packet) {
    std::size_t sent = 0;
    while (sent < packet.size()) {
        const ssize_t n = send(fd, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// One whole packet from the front of `buffer`, removed from it; false while incomplete.
bool TakePacket(Bytes& buffer, unsigned char& type, Bytes& body) {
    // The remaining length is MQTT's variable-length integer, seven bits per byte with the low
    // group first and the high bit set while more follow, at most four bytes; e.g. 0xC1 0x02 give
    // 65 + 2*128 = 321, and the body starts at index 3. A length with more than four bytes never
    // forms a packet.
    std::size_t length = 0;
    std::size_t multiplier = 1;
    std::size_t at = 1;
    for (;; ++at) {
        if (at >= buffer.size() || at > 4) return false;
        length += (buffer[at] & 0x7Fu) * multiplier;
        multiplier *= 128;
        if ((buffer[at] & 0x80u) == 0) break;
    }
    const std::size_t start = at + 1;
    if (buffer.size() < start + length) return false;
    type = buffer[0];
    body.assign(buffer.begin() + static_cast<long>(start),
                buffer.begin() + static_cast<long>(start + length));
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(start + length));
    return true;
}

}  // namespace

ScriptedBroker::ScriptedBroker(ScriptedBrokerOptions options) : options_(options) {
    listener_ = ListenOnLoopback(port_);
    if (listener_ < 0) return;
    // Without the wake pipe the loop could not be stopped, so the listener is closed and no thread
    // is started.
    if (pipe(wakePipe_) != 0) {
        close(listener_);
        listener_ = -1;
        return;
    }
    server_ = std::thread([this] { Serve(); });
}

ScriptedBroker::~ScriptedBroker() {
    if (server_.joinable()) {
        // One byte on the pipe wakes the poll so Serve leaves its loop; the listener and the pipe
        // are closed only after the join, so the thread never polls a closed descriptor.
        const char stop = 's';
        (void)!write(wakePipe_[1], &stop, 1);
        server_.join();
    }
    for (const int fd : {listener_, wakePipe_[0], wakePipe_[1]}) {
        if (fd >= 0) close(fd);
    }
}

void ScriptedBroker::Serve() {
    std::map<int, Connection> clients;
    const auto interval = std::chrono::milliseconds(options_.answerIntervalMs);
    for (;;) {
        // Held answers that are due go out first.
        int waitMs = 1000;
        for (auto& [fd, connection] : clients) {
            while (!connection.delayed.empty() &&
                   connection.delayed.front().first <= Clock::now()) {
                Send(fd, connection.delayed.front().second);
                connection.delayed.pop_front();
            }
            if (!connection.delayed.empty()) {
                const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(
                    connection.delayed.front().first - Clock::now());
                waitMs = std::min<int>(waitMs, static_cast<int>(due.count()) + 1);
            }
        }
        // Slot 0 is the wake pipe and slot 1 the listener; clients follow from index 2 in the
        // map's order.
        std::vector<pollfd> watched{{wakePipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const auto& [fd, pending] : clients) watched.push_back({fd, POLLIN, 0});
        if (poll(watched.data(), watched.size(), waitMs) < 0) return;
        // Any event on the pipe ends the loop, even with answers still held.
        if (watched[0].revents != 0) break;
        if (watched[1].revents & POLLIN) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // clients[fd] adds an empty Connection for the new socket; it is polled from the next
            // round on.
            if (fd >= 0) clients[fd];
        }
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (watched[i].revents == 0) continue;
            const int fd = watched[i].fd;
            unsigned char chunk[4096];
            // One read per ready client in each round; a closed or failed read drops the client
            // along with its held answers.
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                close(fd);
                clients.erase(fd);
                continue;
            }
            Connection& connection = clients[fd];
            Bytes& buffer = connection.received;
            buffer.insert(buffer.end(), chunk, chunk + n);
            // An answer to a request: at once, or after the ones held before it.
            const auto answer = [&](const Bytes& packet) {
                // With an interval, each answer becomes due one interval after the later of now
                // and the previous due time, so answers keep their order and are spaced; e.g. 50
                // ms and two answers at t=0 are due at 50 and 100 ms.
                if (interval.count() == 0) return Send(fd, packet);
                connection.lastDue = std::max(connection.lastDue, Clock::now()) + interval;
                connection.delayed.emplace_back(connection.lastDue, packet);
            };
            unsigned char type = 0;
            Bytes body;
            bool open = true;
            bool refused = false;
            // Every whole packet in the buffer is handled in this pass; a DISCONNECT or the close
            // topic stops handling the rest.
            while (open && TakePacket(buffer, type, body)) {
                switch (type >> 4) {
                    case 1: {  // CONNECT: protocol name, then its level
                        ++connects_;
                        // The level follows the two-byte name length and the name; a body too
                        // short for it gives level 0, and level 3 is MQTT 3.1. With onlyMqtt31,
                        // any other level gets return code 1, unacceptable protocol version.
                        const std::size_t nameLength =
                            body.size() >= 2 ? (body[0] << 8) | body[1] : 0;
                        const int level = body.size() > 2 + nameLength ? body[2 + nameLength] : 0;
                        if (level == 3) ++mqtt31Connects_;
                        const int code =
                            options_.onlyMqtt31 && level != 3 ? 1 : options_.connackCode;
                        // CONNACK is 0x20, length 2, no session-present flag, then the code; a
                        // nonzero code closes the connection only after the packets already in
                        // hand are handled.
                        Send(fd, {0x20, 0x02, 0x00, static_cast<unsigned char>(code)});
                        refused = code != 0;
                        break;
                    }
                    case 8: {  // SUBSCRIBE: message id, then (topic, QoS) pairs
                        ++subscribes_;
                        // SUBACK begins with the request's packet id; its length byte is set once
                        // all codes are in.
                        Bytes suback{0x90, 0x00, body[0], body[1]};
                        std::vector<Bytes> greetings;
                        // Each entry is a two-byte topic length, the topic, then one requested QoS
                        // byte; topic keeps its length prefix so it can be copied straight into a
                        // PUBLISH.
                        for (std::size_t at = 2; at + 2 <= body.size();) {
                            const std::size_t topicLength = (body[at] << 8) | body[at + 1];
                            const Bytes topic(
                                body.begin() + static_cast<long>(at),
                                body.begin() + static_cast<long>(at + 2 + topicLength));
                            at += 2 + topicLength;
                            // A topic with no QoS byte after it ends the list.
                            if (at >= body.size()) break;
                            if (!options_.closeOnTopic.empty() &&
                                std::string(topic.begin() + 2, topic.end()) ==
                                    options_.closeOnTopic) {
                                // Matching the close topic drops the connection without any
                                // SUBACK.
                                open = false;
                                break;
                            }
                            const unsigned char asked = body[at++];
                            // A negative subackCode echoes the requested QoS; otherwise every
                            // topic gets the same fixed code.
                            const unsigned char code =
                                options_.subackCode < 0
                                    ? asked
                                    : static_cast<unsigned char>(options_.subackCode);
                            suback.push_back(code);
                            // 0x80 is the failure code, so a refused subscription gets no
                            // greeting.
                            if (code == 0x80 || options_.greeting.empty()) continue;
                            // A QoS 0 PUBLISH has no packet id: topic with its prefix, then the
                            // greeting; e.g. topic "a/b" and greeting "hi" give length 2+3+2 = 7.
                            Bytes publish{0x30, 0x00};
                            publish.insert(publish.end(), topic.begin(), topic.end());
                            publish.insert(publish.end(), options_.greeting.begin(),
                                           options_.greeting.end());
                            publish[1] = static_cast<unsigned char>(publish.size() - 2);
                            greetings.push_back(publish);
                        }
                        if (!open) break;
                        suback[1] = static_cast<unsigned char>(suback.size() - 2);
                        // The SUBACK is queued before the greetings, so the client sees the
                        // acknowledgement first even with delays.
                        answer(suback);
                        for (const Bytes& publish : greetings) answer(publish);
                        break;
                    }
                    case 3: {  // PUBLISH
                        ++publishes_;
                        // QoS is bits 1 and 2 of the first byte, e.g. 0x32 gives 1; QoS 0 needs no
                        // answer.
                        const int qos = (type >> 1) & 3;
                        if (qos == 0 || !options_.publishesAnswered) break;
                        const std::size_t topicLength = (body[0] << 8) | body[1];
                        // The packet id follows the topic.
                        const unsigned char high = body[2 + topicLength];
                        const unsigned char low = body[3 + topicLength];
                        // QoS 1 gets PUBACK (0x40); QoS 2 gets PUBREC (0x50) unless
                        // qos2AnsweredWithPuback asks for a PUBACK.
                        const bool acknowledge = qos == 1 || options_.qos2AnsweredWithPuback;
                        answer({static_cast<unsigned char>(acknowledge ? 0x40 : 0x50), 0x02, high,
                                low});
                        break;
                    }
                    case 6:  // PUBREL
                        // PUBREL gets PUBCOMP with the same packet id at once, never held back.
                        Send(fd, {0x70, 0x02, body[0], body[1]});
                        break;
                    case 12:  // PINGREQ
                        // PINGRESP goes out at once, so keep-alive never waits on the interval.
                        Send(fd, {0xD0, 0x00});
                        break;
                    case 14:  // DISCONNECT
                        open = false;
                        break;
                    default:
                        break;
                }
            }
            // A refused client, or one that said goodbye, is done.
            if (!open || refused) {
                close(fd);
                clients.erase(fd);
            }
        }
    }
    // Leaving the loop closes the remaining client sockets; the listener and the pipe are left to
    // the destructor.
    for (const auto& [fd, pending] : clients) close(fd);
}

}  // namespace testsupport
