// Settings and shared vocabulary of the simulated 68HC11 target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace hc11sim {

// Faults are off unless set. Every fault index k is 1-based and counts the
// FILE bytes of the current L or V command, i.e. the bytes after the command
// letter: byte 1 is the first byte after "L"/"V". The carriage return, the
// command letter and boot bytes are never counted (only silentAfter = 0
// touches them). Faults can be combined.
struct Options {
    // Skip the bootstrap state: the first byte is taken by the loader.
    bool startInLoader = false;
    // Silence after at least one boot byte that ends the boot stream.
    int bootIdleGapMs = 100;
    // Silence that ends a command (measured from the last byte received after
    // the carriage return); then the loader waits for a carriage return again.
    // A command also ends at once after the end record of an S-record file
    // (a line starting S7, S8 or S9, up to its line feed), as the loader knows
    // the file is whole.
    int commandIdleGapMs = 200;

    // The answer to byte k is wrong: the right answer XOR 0xFF (L and V, in
    // every command).
    std::optional<std::size_t> corruptEchoAt;
    // After the answer to byte k (and any unsolicited text due at k) the
    // target answers nothing more until reconnect(). k = 0: silent from the
    // start, not even boot bytes, the carriage return or the command letter
    // are answered. Bytes are still received and recorded, and L still stores.
    std::optional<std::size_t> silentAfter;
    // After answering byte k, also send unsolicitedText (in every L/V
    // command). k = 0: right after the answer to the command letter.
    std::optional<std::size_t> unsolicitedAfter;
    std::string unsolicitedText = "?!";
    // When byte k arrives (it is recorded, not answered) the target hangs up:
    // it closes the pseudo-terminal master, the host sees the device vanish
    // (answers it had not read yet are lost, bytes after k are not taken).
    // Fires once per Target object (a replugged adapter then works).
    std::optional<std::size_t> hangUpAt;

    // Answer at the pace of a real line of this many baud: an answer leaves no
    // earlier than 20 bit-times after its byte arrived, and characters leave
    // at least 10 bit-times apart, in order. 0 = answer at once.
    int paceBaud = 0;

    // When set, a symbolic link at this path always points to the current
    // slave device (like /dev/serial/by-id/...): placed at start, removed at
    // a hang-up and at stop, placed again (atomically) at reconnect.
    std::string linkPath;
};

// The state the target was in when a byte arrived.
enum class Phase {
    Boot,     // bootstrap: byte is a boot image byte
    WaitCr,   // loader waiting for a carriage return
    Command,  // the byte is the command letter
    Load,     // a file byte of an L command
    Verify,   // a file byte of a V command
    Ignored,  // after an unknown command letter, until the idle gap
};

const char *phaseName(Phase phase);

struct ReceivedByte {
    std::uint8_t value = 0;
    std::uint32_t baud = 0;  // line speed in force when it arrived (0 = unknown)
    Phase phase = Phase::Boot;
};

// One command the loader took (its letter answered).
struct Command {
    char letter = 0;
    std::size_t bytes = 0;       // bytes received after the letter
    std::size_t mismatches = 0;  // V only: bytes differing from memory (or past its end)
};

// Reported to Target's event handler.
enum class Event {
    BootFinished,     // the boot stream ended (idle gap)
    CommandFinished,  // a command ended (idle gap)
    HungUp,           // the target hung up (hangUpAt)
};

}  // namespace hc11sim
