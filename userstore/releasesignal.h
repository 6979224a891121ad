// The name of a user file's release signal: an event of this machine that
// the library sets each time it lets the file go, so that a waiter of this
// machine tries again at once instead of at the end of its pause. Every
// copy of the library names the same file's signal alike: by a hash of its
// path with the case of A to Z and the kind of slash folded. Two names of one
// file (a mapped drive and its share) get two signals; a waiter then has
// only its pauses, as it has against a holder on another machine or a copy
// of the library from before the signal.
//
// The signal only wakes; it never grants. What decides is the open itself,
// which fails while another holds the file, so whatever else sets the
// signal, or takes its name, can cost a waiter attempts but never give it
// the file. Pure code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvl {

// "QuorvelUserFileReleased" and 16 hex digits of the hash, and the end.
inline constexpr std::size_t kReleaseSignalNameSize = 23 + 16 + 1;

std::uint64_t ReleaseSignalKey(std::string_view userFilePath) noexcept;
void ReleaseSignalName(std::string_view userFilePath, char (&name)[kReleaseSignalNameSize]) noexcept;

} // namespace qvl
