// The built-in texts: the UI block (messages and the main dialog template)
// and the password dialog template, both raw Deflate streams in the
// program's data, unpacked with the stub's own build of the decoder.
#include "sfxio.h"

#include "inflate.h"
#include "sfx_ui_data.h"

static const char kSourceName[] = "sfxui";

// The generated table of this configuration: message k begins at
// offsets[k]; offsets[kUiMessageCount] is the length of the text part,
// where the main dialog template begins.
struct UiMessageTable {
  const uint32_t* offsets;
  const uint8_t* compressed;
  uint32_t compressed_length;
};
static const UiMessageTable kUiMessageTable = {ui_offsets, ui_compressed, kUiCompressedLength};
static_assert(sizeof ui_offsets / sizeof ui_offsets[0] == kUiMessageCount + 1, "offset table");

static char* ui_block;

bool sfx_inflate_memory(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t room,
                        uint32_t* out_length) {
  sfx_memory_io(in, in_length, out, room);
  InflateResult result = inflate_entry(false);
  bool fits = sfx_memory_io_end(out_length);
  return result == kInflateOk && fits;
}

void sfx_unpack_ui() {
  // The guards sit in the last two bytes: an output that reaches them means
  // a damaged block, whatever the decoder said.
  uint8_t* work = static_cast<uint8_t*>(LocalAlloc(LPTR, kUiBufferSize));
  if (!work)
    sfx_header_corrupt();
  work[kUiBufferSize - 2] = 0xDE;
  work[kUiBufferSize - 1] = 0xAD;
  uint32_t length = 0;
  bool ok = sfx_inflate_memory(kUiMessageTable.compressed, kUiMessageTable.compressed_length,
                               work, kUiBufferSize - 2, &length);
  if (!ok || work[kUiBufferSize - 2] != 0xDE || work[kUiBufferSize - 1] != 0xAD) {
    LocalFree(work);
    sfx_header_corrupt();
  }
  uint32_t text_length = kUiMessageTable.offsets[kUiMessageCount];
  OemToCharBuffA(reinterpret_cast<char*>(work), reinterpret_cast<char*>(work), text_length);

  ui_block = static_cast<char*>(GlobalAlloc(GPTR, kUiBufferSize));
  if (!ui_block) {
    LocalFree(work);
    sfx_header_corrupt();
  }
  CopyMemory(ui_block, work, kUiBufferSize);
  LocalFree(work);
}

const char* sfx_message(SfxMessage id) {
  SFX_CHECK(ui_block != nullptr && id < kUiMessageCount);
  return ui_block + kUiMessageTable.offsets[id];
}

const uint8_t* sfx_main_dialog_template() {
  return reinterpret_cast<const uint8_t*>(ui_block) + kUiMessageTable.offsets[kUiMessageCount];
}

void* sfx_password_template() {
  uint8_t* block = static_cast<uint8_t*>(LocalAlloc(LPTR, kPasswordBufferSize));
  if (!block)
    sfx_fatal_error("no memory for resources");
  uint32_t length = 0;
  if (!sfx_inflate_memory(password_compressed, kPasswordCompressedLength, block,
                          kPasswordBufferSize, &length)) {
    LocalFree(block);
    sfx_header_corrupt();
  }
  return block;
}

void sfx_free_ui() {
  if (ui_block)
    GlobalFree(ui_block);
  ui_block = nullptr;
}
