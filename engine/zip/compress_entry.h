// One source file (or folder, or volume label) turned into one new entry of
// the archive being written: the method chosen, the stored name in the
// archive's code page, the local header, the encryption header, the data,
// and then either the local header rewritten in place with the final sizes
// and CRC-32 or a data descriptor behind the data. The entry is filled so
// that the central directory can be written later; the zip run calls this
// for every new file and for every old entry it replaces.
//
// The local header goes out before the data, so its sizes are estimates
// until the data is written. Where the output can be rewritten in place
// (one file on a hard disk) the header is written again afterwards; on split
// parts and spanned disks an unencrypted entry's header is rewritten on its
// own part when possible and otherwise a data descriptor follows the data.
// A header written without the Zip64 extra cannot grow by it in place: an
// entry whose data outgrew the estimate so far that it needs one ends the
// run (23) instead of leaving a header that describes other sizes.
//
// The traditional cipher's check byte comes from the CRC-32, which on a
// rewritable output is computed by a first pass over the source. A source
// that changed between that pass and the compressing pass (another program
// writing it) would leave an entry whose password no reader accepts: the
// output is put back to the entry's local header and the source counts as
// unreadable (18).
#pragma once

#include "zip/zip_entry.h"

#include <windows.h>

#include <stdint.h>

struct SpanFile;

// The CRC-32 of a whole source file, read from its start and put back
// there (span_writer.h's handle_crc in a run; tests plant others).
using CrcInAdvanceFn = uint32_t (*)(HANDLE source);

// What the compressor reads of the zip run's request.
struct CompressRequest {
  int32_t method = 0;            // -1 automatic, 0, 8, 9, 12, 98 (ForceDeflate64 applied)
  int32_t level = 0;             // 1 to 9; with method 0 it is not used
  bool dos_names = false;        // names in their OEM form, host MS-DOS
  bool omit_attributes = false;  // external attributes 0
  bool dry_run = false;          // nothing is read or written
  CrcInAdvanceFn crc_in_advance = nullptr;
};

// The new entry: 0 written (always in a dry run); 18 the source is missing,
// cannot be described or opened, is locked, or changed under a traditional
// check byte (the output is back at the entry's local header and the entry
// as it was); 11 a read error; 14 a write error; 23 the output position
// lies before the entry's header, or the entry outgrew a header without
// the Zip64 extra; a header writer's code. Raised instead: 31 (no timer
// for AES), 14 (a write failure after the headers), 16 (stored data of a
// source without a fixed length on an output that cannot be rewritten), 5
// (sizes or method that do not add up), 11 (a source whose size changed
// while it was read, unless another program was allowed to write it).
// The entry is changed only when the result is 0.
int32_t compress_entry(ZipEntry* entry, SpanFile* out, const CompressRequest& request);

// The Deflate encoder's source (method_host.h): the file being compressed,
// read with progress, the running CRC-32 and the count of bytes read
// continued over what it reads. 0 at the end, -1 on a read error.
int32_t read_entry_source(uint8_t* buffer, uint32_t size);

// Closes the source being compressed, if one is open (the call scope's
// release after a run that stopped on the way).
void close_compressed_source();

// Whether the name's extension is one of the ";"-separated items (letter
// case aside): the file is compressed already and is stored. Never at
// level 9, which compresses everything.
bool is_stored_suffix(const FidString& name, const char* suffixes, int32_t level);

// The stored name as the headers hold it (name_bytes, name_length), in the
// OEM code page when it survives the conversion there and back (or with
// dos_names), else in the ANSI code page; returns the version made by that
// says which: 0x0014 (MS-DOS) or 0x0B14 (NTFS).
uint16_t make_stored_name(ZipEntry* entry, bool dos_names);
