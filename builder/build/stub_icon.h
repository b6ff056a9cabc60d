// The stub's icon replaced inside a written program file by the images of
// an icon file, through the resource-update functions of Kernel32 (bound
// by name when used). The stub's group and every image written or deleted
// use language 0x409. The replacement only runs on the NT family other
// than version 5.2: the build decides that.
#pragma once

#include "fidstring.h"

#include <stdint.h>

// Why the last replacement refused, for the build's box: the icon file's
// header is no icon file's (or it holds no image, or an image lies outside
// it), or its images together are larger than the stub's.
extern bool icon_not_an_icon_file;
extern bool icon_too_large;

// The number of images of icon group `group` in the program (loaded as a
// data file); 0 when it cannot be loaded or has no such group of icons.
// With `ids` and `total`, fills the first `capacity` image identifiers
// (zeroed first) and the images' byte count.
uint32_t read_icon_group(const FidString& program, uint32_t capacity, uint32_t* ids,
                         uint32_t* total, uint16_t group);

// Replaces the program's icon group `group` (not 0) with the icon file's
// images: with `use_all` every image of the file, else as many as the
// group has. The group's old images are deleted, their identifiers reused
// and new ones numbered on from the highest. True when the new icon was
// written; on false the program is as it was and the two flags say why,
// when it was the icon file's fault.
bool replace_stub_icon(const FidString& program, const FidString& icon_file, uint16_t group,
                       bool use_all);
