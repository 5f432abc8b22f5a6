// The deck's own words. The comments of the time-stretched channel (TimestretchedChannel*.cpp),
// its position tracker (HeardPosition), its sources (LoopSound, BufferingSound) and the output
// ring (ITKOutputBuffer) use these words in these senses only. This header holds no code.
//
// The path of the audio, for reference: BufferingSound (the prefetch: the sound decoded ahead
// around a read needle) -> LoopSound (the source: loop window, snippets, jumps and their fades)
// -> the stretcher (tempo without pitch; skipped at tempo 1, the 1:1 path) -> the render step
// (one block, with gain and pan) -> the output ring (blocks rendered ahead on its worker) -> the
// mixer, which takes one block at a time out of the ring. A source frame is a frame of the sound
// (PCM frames from its start); a ring frame is a frame of the ring's stream of blocks, counted
// from the ring's last reset.
//
// taken
//   What the mixer has taken out of the output ring: the ring counts every block the mixer reads
//   (ITKOutputBuffer::Taken: frames in the present epoch, and when the last read was made).
//   Rendered is not taken: the worker renders up to a few blocks ahead, and those have not been
//   played. With the ring bypassed the mixer reads the render step directly, and a block is taken
//   as it is rendered. The deck's position follows what is taken, never what is rendered or
//   where the source's reader stands.
//
// heard
//   The source frame at the end of the last block taken (HeardPosition::heard). Every rendered
//   block is queued with the source frame it ends on, mapped back through the stretcher's backlog
//   (TimeStretchCorrector); a block leaves the queue when the mixer's count passes it. Heard moves
//   in whole blocks, and leads what sounds by what the mixer still has to play of its block.
//   After a seek it is the frame asked until play moves on from it (see landing, fetching).
//
// reported
//   The position given to callers (getPosition). In samples, and in milliseconds uninterpolated,
//   it is heard. Interpolated (in milliseconds; the vinyl step asks for it so) it follows the
//   mixer's pace through the ring: a line at the rate the mixer plays the ring, smoothed over its
//   reads, placed where a block's first frame plays, and mapped to a source frame through the
//   blocks taken and those still waiting (a loop's wrap inside a block included). The ring frame
//   a report stands for never goes back and never passes what was rendered, so the report never
//   steps back while play runs forward at a steady tempo. Asked on the mixer thread while a lock
//   is busy, the last report is given again.
//
// seam
//   Any place where the audio changes from one stretch to another: a jump (cue jump, snippet,
//   loop's wrap), a loop's start, end or switch, a change of transport (play, pause, resume,
//   stop). Every seam is one linear cross-fade of DeckSeam.h's length (5 ms), at the rate of the
//   stage that fades: LoopSound at the source's rate (a jump, from the frames past a region's end
//   or from the last frame produced), the output ring at its own (a splice, from the old audio the
//   mixer would have taken next; the transport, to or from silence), the render step after a
//   primed start. One length everywhere: a bass note crosses without a click, and a beat's attack
//   at a cue point is kept.
//
// splice
//   Rendering the output ring's not-yet-taken audio again from a change (ITKOutputBuffer::splice):
//   under the ring's lock the change moves the source, knowing what the mixer had taken; the new
//   audio's first blocks are rendered and stored behind the old, and a mark says where they start.
//   The old audio stays in the ring until the mixer's next take, which skips the rest of it and
//   crosses into the new over one seam: a change is heard at the mixer's next take, and whenever
//   the call lands the mixer takes the old audio or the new, never an empty ring, never a block
//   twice. A jump's splice starts the new audio at that take; an aligned splice (a loop change)
//   goes on from the source frame of the first block the mixer had not taken, and is made again
//   when the mixer took blocks of the old audio meanwhile.
//
// epoch
//   The ring's count of splices and resets. A reset (a seek that empties the ring) starts a new
//   epoch at once; a splice's epoch starts with the take that applies it. What the mixer takes is
//   counted within an epoch, from zero; takes counted in an older epoch than the one the position
//   queue is counted in count for nothing, since none of the blocks queued since are in them.
//
// landing
//   Where a seek's new audio starts: the frame the prefetch lands on (BufferingSound::
//   landingFrame), the nearest frame at or below the one asked that starts on a word of the
//   prefetch's ring (16-bit stereo: even frames). The position walk starts there, or a reverse
//   read starting below it would never count; blocks that stand still on it stand for the frame
//   asked. The prefetch "has landed" once it has served a far seek (see fetching).
//
// primed start, run-up
//   An emptied stretcher plays its first sequence from the frame it is given, but the line
//   through the middles of its later sequences lies (tempo - 1) half sequences away: started at
//   the asked frame, every beat after it would land off the beat the deck was cued on. So away
//   from tempo 1, in forward play, a cue jump starts the stretcher a little before the asked
//   frame (primedStart: a sequence and a half of output and that lag; within a loop, inside the
//   loop, round from its end when the frame is near its start), and drops its output up to where
//   the line puts the asked frame (dropPrimedOutput); the asked frame plays first, on the line
//   the beats after it keep. The run-up is the source frames from that start to the asked frame:
//   they are fed to the stretcher as silence (audio before a cue point is never heard; on
//   silence the sequences fall into the same places, so the line stays), the asked frame's audio
//   fades in from it over one seam, and the first frames after the dropped output cross over one
//   seam from the last frame before them.
//
// staged
//   A far seek whose new place the prefetch's worker decoded before the change was published,
//   into a landing buffer of its own, while the ring still served the old place
//   (BufferingSound::stage). Reads after the seek come from that buffer until the worker has
//   reset its ring onto it, so a staged seek plays at once, as a near one does, and is never
//   fetching. A loop's start is staged when the loop is set with play past it, and kept staged
//   while play is elsewhere (BufferingSound::keepReady), so every wrap finds it.
//
// fetching
//   A far seek, outside the window the prefetch holds and not staged (its decode outlasted the
//   seek's wait, a wrap within moments of a jump that took the loop start's landing over), that
//   the prefetch has not
//   loaded yet: its worker must reset its ring at the new place first. Meanwhile reads give silence that stands
//   still (the position does not move; the old audio fades out into it at its start), and each
//   read says so itself (LoopSound::readFetching), since the prefetch may land right after it.
//   The silence plays as read, past the emptied stretcher (fed to it, it would fill the
//   stretcher's latency ahead of the new audio), its blocks stand still and the report stays on
//   the frame asked; the ring renders one block of it and then waits a block time, rather than
//   filling itself with silence. A near seek, inside the window, plays at once.
#pragma once
