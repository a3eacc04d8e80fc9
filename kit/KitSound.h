// Sounds and music: our own mixer on the audio device. Implemented in kit/sound.
// Positions are in sample frames of the sound's own rate; the position moves
// smoothly between audio callbacks and follows the virtual clock in tests.
#pragma once
#include <cstdint>

#include "kit/KitTypes.h"

// How the next loads keep their data (KIT_SOUNDDATA_*).
int KitSetCreateSoundDataType(int type);
// Loads WAV, Ogg Vorbis, Opus or MP3. `bufferNum` voices may play at once
// (a new play of a playing sound starts another voice up to that count).
// `unionHandle` is accepted and not used. Background load when the flag is set.
KitHandle KitLoadSound(const char* path, int bufferNum, int unionHandle);
// playType KIT_PLAYTYPE_*; topPositionFlag 1 plays from the start, 0 from the
// current position. 0 ok, -1 failure.
int KitPlaySound(KitHandle sound, int playType, int topPositionFlag);
int KitStopSound(KitHandle sound);
// 1 playing, 0 not, -1 for a bad handle.
int KitCheckSoundPlaying(KitHandle sound);
// 0..255 (255 full); negative counts as silence. Plays at gain (volume / 255)^2.
int KitSetSoundVolume(int volume, KitHandle sound);
int KitGetSoundVolume(KitHandle sound);
// Play position in sample frames; -1 for a bad handle.
int64_t KitGetSoundPosition(KitHandle sound);
int KitSetSoundPosition(int64_t frames, KitHandle sound);
int KitSetSoundTimeMs(int ms, KitHandle sound);
int KitGetSoundTimeMs(KitHandle sound);
int64_t KitGetSoundTotalFrames(KitHandle sound);
// Current play rate in Hz (the sound's own rate unless changed); -1 for a bad handle.
int KitGetSoundFrequency(KitHandle sound);
// Plays at `frequency` Hz by resampling; -1 restores the sound's own rate.
int KitSetSoundFrequency(int frequency, KitHandle sound);
int KitDeleteAllSounds(int logOut);
