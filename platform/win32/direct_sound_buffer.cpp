// The player's sound buffer over a DirectSound 8 secondary buffer.
#include "platform/win32/direct_sound_buffer.h"

#include <windows.h>
#include <dsound.h>

// These checks stop the build if the shared values ever differ from DirectSound's, which is why
// flags and results pass through with no translation.
static_assert(SOUND_PLAY_LOOPING == DSBPLAY_LOOPING, "the looping flag is DirectSound's");
static_assert(SOUND_ERR_BUFFERLOST == DSERR_BUFFERLOST, "a lost buffer is DirectSound's result");

// Only the play cursor is asked for; the write cursor is not requested.
int32_t DirectSoundBuffer::GetCurrentPosition(uint32_t* playCursor) {
  DWORD play = 0;
  HRESULT result = buffer_->GetCurrentPosition(&play, nullptr);
  *playCursor = play;
  return result;
}

// With flags 0, the offset and length are used exactly as given, and only the first part's size is
// reported.
int32_t DirectSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** region,
                                uint32_t* regionBytes) {
  // The player never asks across the end of the ring, so the second part stays empty.
  void* second = nullptr;
  DWORD firstBytes = 0, secondBytes = 0;
  HRESULT result = buffer_->Lock(offset, bytes, region, &firstBytes, &second, &secondBytes, 0);
  *regionBytes = firstBytes;
  return result;
}

int32_t DirectSoundBuffer::Unlock(void* region, uint32_t regionBytes) {
  return buffer_->Unlock(region, regionBytes, nullptr, 0);
}

int32_t DirectSoundBuffer::Play(uint32_t flags) {
  // The first two arguments are reserved and priority, both 0; only the looping flag is passed on.
  return buffer_->Play(0, 0, flags & SOUND_PLAY_LOOPING ? DSBPLAY_LOOPING : 0);
}

int32_t DirectSoundBuffer::Stop() { return buffer_->Stop(); }

int32_t DirectSoundBuffer::SetCurrentPosition(uint32_t position) {
  return buffer_->SetCurrentPosition(position);
}

int32_t DirectSoundBuffer::Restore() { return buffer_->Restore(); }
