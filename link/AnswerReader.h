#pragma once
// Reads the answer to one command from pipe 0x81. Every answer carries the sequence number
// of the command it answers, and the projector keeps answers in its IN pipe until they are
// read: one whose command's reader never came (a program killed between its write and its
// read, a read that timed out) is still there when the next command is sent. Such a stale
// answer is read past, never taken for the current command; without that, every later
// answer would be one behind.
//
// One reader at a time takes answers from the pipe. The two transaction kinds may overlap:
// an answer that belongs to the other kind's command in progress is kept for it.
#include <cstdint>

namespace lnk {

enum class TransactionKind { HexCommand, Packet };

// How many answers of earlier commands one read goes past before it gives up: a pipe holds
// at most a few (one per transaction a dead program left open).
constexpr int kStaleAnswerLimit = 16;

// Announces that `kind`'s command with this sequence number was written and awaits its
// answer; forgets an answer kept for an earlier command of that kind.
void AwaitAnswer(TransactionKind kind, uint8_t sequence);
// The transaction of `kind` has ended; an answer that comes for it later is stale.
void AnswerDone(TransactionKind kind);

// Reads until the answer to `sequence` arrives, an answer fails its framing check (it is
// returned: its sequence number cannot be trusted), or the read fails. `buffer` holds 64
// bytes; `received` is set as by USBReadPipe. Returns the read's status.
uint32_t ReadAnswer(TransactionKind kind, uint8_t sequence, uint8_t* buffer, uint32_t* received);

}  // namespace lnk
