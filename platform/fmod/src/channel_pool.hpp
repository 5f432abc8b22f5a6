// Channel handles and the pool of channel bodies behind them.
//
// A Channel* handed to the caller is not the address of a body but a handle: the body's index in
// a process-wide table and the generation of the playback it was handed out for. The generation
// moves on when the playback is over for its caller (stopped, or ended and reaped), so an old
// handle no longer resolves: it is refused instead of reaching whatever plays on that body next.
// The body goes back to the pool then, or, when stopped while it sounds, once the mixer has faded
// it out. Bodies are reused oldest-freed first and only once a few others are free, so a call
// already past resolve on a just-stopped handle finishes long before its body can carry a new
// playback. Bodies keep their buffers between playbacks; memory follows the most
// channels alive at once, not the number of plays.
//
// Thread safety: resolveChannel and channelHandle from any thread, mixer included (lock-free,
// no allocation). takeChannel, expireHandle and giveBackChannel run under the system's graph lock;
// the first and last take the pool's own lock, which the mixer never takes.
#pragma once

#include "fmod.hpp"

namespace pw::mix {

struct ChannelImpl;
struct SystemImpl;

// The body a handle names while that playback lasts; null for a stale handle, null or garbage.
ChannelImpl* resolveChannel(FMOD::Channel* handle);
// The handle of the body's current playback.
FMOD::Channel* channelHandle(const ChannelImpl* channel);
// A body for a new playback on `system`, with a fresh handle. Throws std::bad_alloc when the
// pool cannot grow.
ChannelImpl* takeChannel(SystemImpl* system);
// The handle of the body's current playback goes stale at once; the body is not given back yet
// (a stopped channel that the mixer still fades out).
void expireHandle(ChannelImpl* channel);
// Gives a body whose playback is over back to the pool (its old handle goes stale at once, if
// expireHandle has not made it so already).
void giveBackChannel(ChannelImpl* channel);

}  // namespace pw::mix
