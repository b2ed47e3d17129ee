#pragma once

#include "model/CompensationTables.h"
#include "platform/MemoryTransport.h"

#include <array>
#include <cstdint>

namespace tavilon::test {

// The instrument's 256-byte compensation store behind a MemoryTransport:
// command 10 answers an ack and the 256 bytes, command 67 (address, data)
// stores one byte and acks. It can stall (stop answering from a given
// command on) and can corrupt one stored byte, as a worn memory would.
struct FakeImageStore {
    std::array<std::uint8_t, 256> memory{};
    int commands = 0;          // frames received
    int stallFrom = -1;        // from this frame on (0-based) nothing is answered
    int imageBytesSent = 256;  // how many image bytes command 10 delivers
    int corruptAddress = -1;   // a write there stores data ^ 0x01

    void setImage(const CompensationTables::Image& image)
    {
        for (int i = 0; i < 128; ++i) {
            memory[2 * i] = static_cast<std::uint8_t>(image[i] / 256);
            memory[2 * i + 1] = static_cast<std::uint8_t>(image[i] % 256);
        }
    }
    CompensationTables::Image image() const
    {
        CompensationTables::Image out{};
        for (int i = 0; i < 128; ++i)
            out[i] = memory[2 * i] * 256 + memory[2 * i + 1];
        return out;
    }

    QByteArray respond(const QByteArray& frame)
    {
        const int index = commands++;
        if (stallFrom >= 0 && index >= stallFrom)
            return {};
        const int code = static_cast<unsigned char>(frame.at(0));
        if (code == 10 && frame.size() == 1) {
            QByteArray reply(1, '\x55');
            for (int a = 0; a < imageBytesSent; ++a)
                reply.append(static_cast<char>(memory[a]));
            return reply;
        }
        if (code == 67 && frame.size() == 3) {
            const int address = static_cast<unsigned char>(frame.at(1));
            int data = static_cast<unsigned char>(frame.at(2));
            if (address == corruptAddress)
                data ^= 0x01;
            memory[address] = static_cast<std::uint8_t>(data);
            return QByteArray(1, '\x55');
        }
        return QByteArray(1, '\x55'); // any other command: a plain ack
    }

    void attachTo(MemoryTransport& port)
    {
        port.setResponder([this](const QByteArray& frame) { return respond(frame); });
    }
};

} // namespace tavilon::test
