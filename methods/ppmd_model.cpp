// PPMd variant I, revision 1: context model, sub-allocator, range coder.
//
// Design notes.
//
// * Compatibility is bit-exact or nothing: every decision of the model
//   (which contexts exist, their frequencies, when memory runs out and the
//   model is restarted or cut down) must match the encoder that wrote the
//   stream, so the constants, the order of updates and even the allocator's
//   choice of free blocks follow the published algorithm step by step. The
//   allocator matters because the moment memory runs out changes the model.
//
// * Memory is one block addressed by 32-bit offsets from `base`, so that the
//   records have the published sizes on 32- and 64-bit builds alike: a
//   context is 12 bytes (one "unit"), a symbol state 6 bytes, and a free
//   block carries a stamp, a next offset and its size in units. Offset 0 is
//   never a valid record (the text area starts 4 bytes in), so it serves as
//   the null reference. The text area (the low eighth) holds the symbols
//   coded since the last restart; a successor that points into it is a
//   context not yet built ("raw"), one at or above `units_start` is real.
//
// * Records of different types overlay the same units (a binary context
//   keeps its only state in place of its frequency sum and stats offset;
//   free units carry a node header), so this file is compiled with
//   -fno-strict-aliasing.
//
// * The range coder is the carry-less coder the variant was published with:
//   the top byte of `low` goes out as soon as it can no longer change, and a
//   range that would fall below 2^15 is cut to the next boundary instead.
#include "ppmd_model.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr unsigned kUnitSize = 12;
constexpr unsigned kNumIndexes = 38;  // size classes of 1..128 units
constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntervalBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kBinScaleBits = 14;
constexpr uint32_t kBinScale = 1u << kBinScaleBits;
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;
constexpr uint32_t kEmptyNode = 0xFFFFFFFFu;
// Cutting the model down keeps binary contexts without successors up to
// this order.
constexpr unsigned kCutOffOrderBound = 9;
// The text area starts this far into the block, so that offset 0 stays null
// and the units at the top end on a 4-byte boundary.
constexpr uint32_t kAlignOffset = 4;

struct State {
  uint8_t symbol;
  uint8_t freq;
  uint16_t successor_low;
  uint16_t successor_high;
};
static_assert(sizeof(State) == 6, "symbol state record");

struct Context {
  uint8_t num_stats;  // number of symbols minus one; 0: binary context
  uint8_t flags;      // 0x04 rescaled, 0x08 a symbol >= 0x40, 0x10 entered by one
  uint16_t summ_freq;
  uint32_t stats;
  uint32_t suffix;
};
static_assert(sizeof(Context) == kUnitSize, "context record");

struct Node {
  uint32_t stamp;  // kEmptyNode on a free block
  uint32_t next;
  uint32_t nu;
};
static_assert(sizeof(Node) == kUnitSize, "free block record");

struct See {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;
};

// ---------------------------------------------------------------------------
// Constant tables.

struct Tables {
  uint8_t indx2units[kNumIndexes];
  uint8_t units2indx[128];
  uint8_t ns2indx[260];
  uint8_t ns2bsindx[256];
};

constexpr Tables make_tables() {
  Tables t{};
  unsigned k = 0;
  for (unsigned i = 0; i < kNumIndexes; i++) {
    unsigned step = i < 12 ? (i >> 2) + 1 : 4;
    do {
      t.units2indx[k++] = uint8_t(i);
    } while (--step);
    t.indx2units[i] = uint8_t(k);
  }
  t.ns2bsindx[0] = 0;
  t.ns2bsindx[1] = 2;
  for (unsigned i = 2; i < 11; i++) t.ns2bsindx[i] = 4;
  for (unsigned i = 11; i < 256; i++) t.ns2bsindx[i] = 6;
  unsigned i = 0;
  for (; i < 5; i++) t.ns2indx[i] = uint8_t(i);
  for (unsigned m = i, left = 1; i < 260; i++) {
    t.ns2indx[i] = uint8_t(m);
    if (--left == 0) left = ++m - 4;
  }
  return t;
}

constexpr Tables kTables = make_tables();

constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
// The SEE context of contexts that hold all 256 symbols: its shift is above
// the adaptation limit, so it never changes what it yields.
constexpr uint32_t kDummySee = 0x84ACAF8Fu;

inline unsigned I2U(unsigned indx) { return kTables.indx2units[indx]; }
inline unsigned U2I(unsigned nu) { return kTables.units2indx[nu - 1]; }
inline uint32_t U2B(unsigned nu) { return uint32_t(nu) * kUnitSize; }

inline uint32_t successor_of(const State* s) {
  return uint32_t(s->successor_low) | uint32_t(s->successor_high) << 16;
}
inline void set_successor(State* s, uint32_t v) {
  s->successor_low = uint16_t(v);
  s->successor_high = uint16_t(v >> 16);
}
inline void swap_states(State* a, State* b) {
  State t = *a;
  *a = *b;
  *b = t;
}

// ---------------------------------------------------------------------------
// The model state (PpmdModelState): one per process.
//
// The paths taken when the model starts, when memory runs out and when free
// blocks are glued are marked cold: they are built for size (the stub
// carries this code) and kept out of the way of the per-symbol paths.

struct PpmdModelState {
  // Memory.
  uint8_t* block = nullptr;  // the allocation; base == block
  uint32_t size = 0;         // model bytes (memory size in MiB << 20)
  uint8_t* base = nullptr;
  uint8_t* text = nullptr;
  uint8_t* units_start = nullptr;
  uint8_t* lo_unit = nullptr;
  uint8_t* hi_unit = nullptr;
  uint32_t glue_count = 0;
  uint32_t free_list[kNumIndexes];
  uint32_t stamps[kNumIndexes];  // blocks on each free list

  // Model.
  Context* min_context = nullptr;
  Context* max_context = nullptr;
  State* found_state = nullptr;
  unsigned order_fall = 0, init_esc = 0, prev_success = 0, max_order = 0, restore_method = 0;
  int32_t run_length = 0, init_rl = 0;
  See dummy_see;
  See see[24][32];
  uint16_t bin_summ[25][64];

  // Range coder.
  uint32_t low = 0, range = 0, code = 0;
  PpmdPutByte put = nullptr;
  PpmdGetByte get = nullptr;
  void* io = nullptr;

  // --- references -----------------------------------------------------------
  uint32_t ref(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - base); }
  Context* ctx(uint32_t r) const { return reinterpret_cast<Context*>(base + r); }
  Node* node(uint32_t r) const { return reinterpret_cast<Node*>(base + r); }
  State* stats(const Context* c) const { return reinterpret_cast<State*>(base + c->stats); }
  static State* one_state(Context* c) { return reinterpret_cast<State*>(&c->summ_freq); }
  Context* suffix(const Context* c) const { return ctx(c->suffix); }
  void reset_text(uint32_t offset) { text = base + kAlignOffset + offset; }

  // --- sub-allocator ------------------------------------------------------
  void insert_node(void* p, unsigned indx) {
    Node* n = static_cast<Node*>(p);
    n->stamp = kEmptyNode;
    n->next = free_list[indx];
    n->nu = I2U(indx);
    free_list[indx] = ref(n);
    stamps[indx]++;
  }

  void* remove_node(unsigned indx) {
    Node* n = node(free_list[indx]);
    free_list[indx] = n->next;
    stamps[indx]--;
    return n;
  }

  // Frees the part of a block of class old_indx beyond class new_indx.
  void split_block(void* p, unsigned old_indx, unsigned new_indx) {
    unsigned nu = I2U(old_indx) - I2U(new_indx);
    uint8_t* rest = static_cast<uint8_t*>(p) + U2B(I2U(new_indx));
    unsigned i = U2I(nu);
    if (I2U(i) != nu) {
      unsigned k = I2U(--i);
      insert_node(rest + U2B(k), nu - k - 1);
    }
    insert_node(rest, i);
  }

  // Joins free blocks that lie next to each other and sorts the results back
  // into the size classes. The free lists are walked in class order and
  // each list from its head; a block absorbs the free blocks that follow it
  // in memory. The unit at lo_unit gets a zero stamp as a guard; the top
  // unit always holds the root context, so no walk runs off the end.
  [[gnu::cold]] void glue_free_blocks() {
    uint32_t head = 0;
    uint32_t* prev = &head;
    glue_count = 1u << 13;
    memset(stamps, 0, sizeof stamps);
    if (lo_unit != hi_unit) reinterpret_cast<Node*>(lo_unit)->stamp = 0;

    for (unsigned i = 0; i < kNumIndexes; i++) {
      uint32_t next = free_list[i];
      free_list[i] = 0;
      while (next != 0) {
        Node* n = node(next);
        uint32_t following = n->next;
        if (n->nu != 0) {
          *prev = next;
          prev = &n->next;
          Node* n2;
          while ((n2 = n + n->nu)->stamp == kEmptyNode) {
            n->nu += n2->nu;
            n2->nu = 0;
          }
        }
        next = following;
      }
    }
    *prev = 0;

    for (uint32_t r = head; r != 0;) {
      Node* n = node(r);
      r = n->next;
      uint32_t nu = n->nu;
      if (nu == 0) continue;
      for (; nu > 128; nu -= 128, n += 128) insert_node(n, kNumIndexes - 1);
      unsigned i = U2I(nu);
      if (I2U(i) != nu) {
        unsigned k = I2U(--i);
        insert_node(n + k, nu - k - 1);
      }
      insert_node(n, i);
    }
  }

  [[gnu::cold]] void* alloc_units_rare(unsigned indx) {
    if (glue_count == 0) {
      glue_free_blocks();
      if (free_list[indx] != 0) return remove_node(indx);
    }
    unsigned i = indx;
    do {
      if (++i == kNumIndexes) {
        // Nothing larger is free either: take the units from the top of the
        // text area while it has room to spare.
        uint32_t bytes = U2B(I2U(indx));
        glue_count--;
        if (uint32_t(units_start - text) > bytes) return units_start -= bytes;
        return nullptr;
      }
    } while (free_list[i] == 0);
    void* block = remove_node(i);
    split_block(block, i, indx);
    return block;
  }

  void* alloc_units(unsigned indx) {
    if (free_list[indx] != 0) return remove_node(indx);
    uint32_t bytes = U2B(I2U(indx));
    if (bytes <= uint32_t(hi_unit - lo_unit)) {
      void* p = lo_unit;
      lo_unit += bytes;
      return p;
    }
    return alloc_units_rare(indx);
  }

  Context* alloc_context() {
    if (hi_unit != lo_unit) return reinterpret_cast<Context*>(hi_unit -= kUnitSize);
    if (free_list[0] != 0) return static_cast<Context*>(remove_node(0));
    return static_cast<Context*>(alloc_units_rare(0));
  }

  void* shrink_units(void* old_ptr, unsigned old_nu, unsigned new_nu) {
    unsigned i0 = U2I(old_nu), i1 = U2I(new_nu);
    if (i0 == i1) return old_ptr;
    if (free_list[i1] != 0) {
      void* p = remove_node(i1);
      memcpy(p, old_ptr, U2B(new_nu));
      insert_node(old_ptr, i0);
      return p;
    }
    split_block(old_ptr, i0, i1);
    return old_ptr;
  }

  void free_units(void* p, unsigned nu) { insert_node(p, U2I(nu)); }

  // A unit at the bottom of the units area goes back to the text area.
  void special_free_unit(void* p) {
    if (static_cast<uint8_t*>(p) != units_start)
      insert_node(p, 0);
    else
      units_start += kUnitSize;
  }

  // Moves a stats block near the bottom of the units area to a free block
  // higher up, so that cutting the model down frees the text area's border.
  void* move_units_up(void* old_ptr, unsigned nu) {
    unsigned indx = U2I(nu);
    if (static_cast<uint8_t*>(old_ptr) > units_start + 16 * 1024 || ref(old_ptr) > free_list[indx])
      return old_ptr;
    void* p = remove_node(indx);
    memcpy(p, old_ptr, U2B(nu));
    if (static_cast<uint8_t*>(old_ptr) != units_start)
      insert_node(old_ptr, indx);
    else
      units_start += U2B(I2U(indx));
    return p;
  }

  // Gives the free blocks at the bottom of the units area back to the text
  // area and takes them off their free lists.
  [[gnu::cold]] void expand_text_area() {
    uint32_t count[kNumIndexes] = {};
    if (lo_unit != hi_unit) reinterpret_cast<Node*>(lo_unit)->stamp = 0;
    Node* n = reinterpret_cast<Node*>(units_start);
    for (; n->stamp == kEmptyNode; n += n->nu) {
      n->stamp = 0;
      count[U2I(n->nu)]++;
    }
    units_start = reinterpret_cast<uint8_t*>(n);

    for (unsigned i = 0; i < kNumIndexes; i++) {
      uint32_t* next = &free_list[i];
      while (count[i] != 0) {
        Node* m = node(*next);
        while (m->stamp == 0) {
          *next = m->next;
          m = node(*next);
          stamps[i]--;
          if (--count[i] == 0) break;
        }
        next = &m->next;
      }
    }
  }

  uint32_t used_memory() const {
    uint32_t units = 0;
    for (unsigned i = 0; i < kNumIndexes; i++) units += stamps[i] * I2U(i);
    return size - uint32_t(hi_unit - lo_unit) - uint32_t(units_start - text) - U2B(units);
  }

  // --- model start ----------------------------------------------------------
  [[gnu::cold]] void restart_model() {
    memset(free_list, 0, sizeof free_list);
    memset(stamps, 0, sizeof stamps);
    reset_text(0);
    hi_unit = text + size;
    lo_unit = units_start = hi_unit - size / 8 / kUnitSize * 7 * kUnitSize;
    glue_count = 0;

    order_fall = max_order;
    run_length = init_rl = -int32_t(max_order < 12 ? max_order : 12) - 1;
    prev_success = 0;

    min_context = max_context = reinterpret_cast<Context*>(hi_unit -= kUnitSize);
    min_context->suffix = 0;
    min_context->num_stats = 255;
    min_context->flags = 0;
    min_context->summ_freq = 256 + 1;
    found_state = reinterpret_cast<State*>(lo_unit);
    lo_unit += U2B(256 / 2);
    min_context->stats = ref(found_state);
    for (unsigned i = 0; i < 256; i++) {
      State* s = &found_state[i];
      s->symbol = uint8_t(i);
      s->freq = 1;
      set_successor(s, 0);
    }

    for (unsigned i = 0, m = 0; m < 25; m++) {
      while (kTables.ns2indx[i] == m) i++;
      for (unsigned k = 0; k < 8; k++) {
        uint16_t v = uint16_t(kBinScale - kInitBinEsc[k] / (i + 1));
        for (unsigned r = 0; r < 64; r += 8) bin_summ[m][k + r] = v;
      }
    }
    for (unsigned i = 0, m = 0; m < 24; m++) {
      while (kTables.ns2indx[i + 3] == m + 3) i++;
      for (unsigned k = 0; k < 32; k++) {
        See* s = &see[m][k];
        s->shift = kPeriodBits - 4;
        s->summ = uint16_t((2 * i + 5) << s->shift);
        s->count = 7;
      }
    }
  }

  void start_model(unsigned order, unsigned restart) {
    max_order = order;
    restore_method = restart;
    restart_model();
    dummy_see.summ = uint16_t(kDummySee);
    dummy_see.shift = uint8_t(kDummySee >> 16);
    dummy_see.count = uint8_t(kDummySee >> 24);
  }

  // --- memory exhaustion ------------------------------------------------------
  // Halves (scale 1) or keeps the frequencies of a context whose symbol
  // count went down, and shrinks its stats block.
  [[gnu::cold]] void refresh(Context* c, unsigned old_nu, unsigned scale) {
    unsigned i = c->num_stats;
    State* s = static_cast<State*>(shrink_units(stats(c), old_nu, (i + 2) >> 1));
    c->stats = ref(s);
    unsigned flags = (c->flags & (0x10 + 0x04 * scale)) + 0x08 * (s->symbol >= 0x40);
    unsigned esc_freq = c->summ_freq - s->freq;
    unsigned sum_freq = (s->freq = uint8_t((s->freq + scale) >> scale));
    do {
      esc_freq -= (++s)->freq;
      sum_freq += (s->freq = uint8_t((s->freq + scale) >> scale));
      flags |= 0x08 * (s->symbol >= 0x40);
    } while (--i);
    c->summ_freq = uint16_t(sum_freq + ((esc_freq + scale) >> scale));
    c->flags = uint8_t(flags);
  }

  // Removes the successors that point into the text area and the contexts
  // above the maximum order; returns the context's reference, or 0 when the
  // context itself went.
  [[gnu::cold]] uint32_t cut_off(Context* c, unsigned order) {
    if (c->num_stats == 0) {
      State* s = one_state(c);
      if (base + successor_of(s) >= units_start) {
        if (order < max_order)
          set_successor(s, cut_off(ctx(successor_of(s)), order + 1));
        else
          set_successor(s, 0);
        if (successor_of(s) != 0 || order <= kCutOffOrderBound) return ref(c);
      }
      special_free_unit(c);
      return 0;
    }
    unsigned nu = (c->num_stats + 2) >> 1;
    c->stats = ref(move_units_up(stats(c), nu));
    int i = c->num_stats;
    for (State* s = stats(c) + i; s >= stats(c); s--) {
      if (base + successor_of(s) < units_start) {
        State* s2 = stats(c) + (i--);
        set_successor(s, 0);
        swap_states(s, s2);
      } else if (order < max_order) {
        set_successor(s, cut_off(ctx(successor_of(s)), order + 1));
      } else {
        set_successor(s, 0);
      }
    }
    if (i != c->num_stats && order != 0) {
      c->num_stats = uint8_t(i);
      State* s = stats(c);
      if (i < 0) {
        free_units(s, nu);
        special_free_unit(c);
        return 0;
      }
      if (i == 0) {
        c->flags = uint8_t((c->flags & 0x10) + 0x08 * (s->symbol >= 0x40));
        *one_state(c) = *s;
        free_units(s, nu);
        one_state(c)->freq = uint8_t((one_state(c)->freq + 11) >> 3);
      } else {
        refresh(c, nu, c->summ_freq > 16 * i);
      }
    }
    return ref(c);
  }

  // The freeze: drops every successor that is not a real context, and binary
  // contexts that lead nowhere.
  [[gnu::cold]] uint32_t remove_bin_contexts(Context* c, unsigned order) {
    if (c->num_stats == 0) {
      State* s = one_state(c);
      if (base + successor_of(s) >= units_start && order < max_order)
        set_successor(s, remove_bin_contexts(ctx(successor_of(s)), order + 1));
      else
        set_successor(s, 0);
      // The suffix may already be freed (several successors can share one
      // context); a freed unit shows the free stamp in its flags byte.
      if (successor_of(s) == 0 && (suffix(c)->num_stats == 0 || suffix(c)->flags == 0xFF)) {
        free_units(c, 1);
        return 0;
      }
      return ref(c);
    }
    for (State* s = stats(c) + c->num_stats; s >= stats(c); s--) {
      if (base + successor_of(s) >= units_start && order < max_order)
        set_successor(s, remove_bin_contexts(ctx(successor_of(s)), order + 1));
      else
        set_successor(s, 0);
    }
    return ref(c);
  }

  // Called when memory runs out while the model is updated: undoes the
  // symbol just added to the contexts from max_context down to c1, then
  // restarts, cuts down or freezes the model.
  [[gnu::cold]] void restore_model(Context* c1, uint32_t f_successor) {
    reset_text(0);
    Context* c = max_context;
    for (; c != c1; c = suffix(c)) {
      if (--c->num_stats == 0) {
        State* s = stats(c);
        c->flags = uint8_t((c->flags & 0x10) + 0x08 * (s->symbol >= 0x40));
        *one_state(c) = *s;
        special_free_unit(s);
        one_state(c)->freq = uint8_t((one_state(c)->freq + 11) >> 3);
      } else {
        refresh(c, (c->num_stats + 3) >> 1, 0);
      }
    }
    for (; c != min_context; c = suffix(c)) {
      if (c->num_stats == 0)
        one_state(c)->freq = uint8_t(one_state(c)->freq - (one_state(c)->freq >> 1));
      else if ((c->summ_freq = uint16_t(c->summ_freq + 4)) > 128 + 4 * c->num_stats)
        refresh(c, (c->num_stats + 2) >> 1, 1);
    }

    if (restore_method > kPpmdFreeze) {
      max_context = ctx(f_successor);
      glue_count += !(stamps[1] & 1);
    } else if (restore_method == kPpmdFreeze) {
      while (max_context->suffix != 0) max_context = suffix(max_context);
      remove_bin_contexts(max_context, 0);
      restore_method++;
      glue_count = 0;
      order_fall = max_order;
    } else if (restore_method == kPpmdRestartModel || used_memory() < (size >> 1)) {
      restart_model();
    } else {
      while (max_context->suffix != 0) max_context = suffix(max_context);
      do {
        cut_off(max_context, 0);
        expand_text_area();
      } while (used_memory() > 3 * (size >> 2));
      glue_count = 0;
      order_fall = max_order;
    }
  }

  // --- model update -------------------------------------------------------
  // Builds the chain of contexts that the raw successor of found_state
  // stands for, from the deepest suffix whose state still points at the
  // same text position up to c. skip: found_state already has its context.
  Context* create_successors(bool skip, State* s1, Context* c) {
    uint32_t up_branch = successor_of(found_state);
    State* ps[kPpmdMaxOrder + 1];
    unsigned num_ps = 0;
    if (!skip) ps[num_ps++] = found_state;

    while (c->suffix != 0) {
      State* s;
      c = suffix(c);
      if (s1 != nullptr) {
        s = s1;
        s1 = nullptr;
      } else if (c->num_stats != 0) {
        for (s = stats(c); s->symbol != found_state->symbol; s++) {
        }
        if (s->freq < kMaxFreq - 9) {
          s->freq++;
          c->summ_freq++;
        }
      } else {
        s = one_state(c);
        s->freq = uint8_t(s->freq + (!suffix(c)->num_stats & (s->freq < 24)));
      }
      uint32_t succ = successor_of(s);
      if (succ != up_branch) {
        c = ctx(succ);
        if (num_ps == 0) return c;
        break;
      }
      ps[num_ps++] = s;
    }

    State up;
    up.symbol = base[up_branch];
    set_successor(&up, up_branch + 1);
    uint8_t flags = uint8_t(0x10 * (found_state->symbol >= 0x40) + 0x08 * (up.symbol >= 0x40));
    if (c->num_stats == 0) {
      up.freq = one_state(c)->freq;
    } else {
      State* s;
      for (s = stats(c); s->symbol != up.symbol; s++) {
      }
      uint32_t cf = s->freq - 1u;
      uint32_t s0 = c->summ_freq - c->num_stats - cf;
      up.freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
    }

    do {
      Context* c1 = alloc_context();
      if (c1 == nullptr) return nullptr;
      c1->num_stats = 0;
      c1->flags = flags;
      *one_state(c1) = up;
      c1->suffix = ref(c);
      set_successor(ps[--num_ps], ref(c1));
      c = c1;
    } while (num_ps != 0);
    return c;
  }

  // found_state has no successor (a fresh or cut-down model): point it and
  // the suffix states without one at the current text position, and find
  // (or build) the context to continue in.
  [[gnu::cold]] Context* reduce_order(State* s1, Context* c) {
    State* s = nullptr;
    Context* c1 = c;
    uint32_t up_branch = ref(text);
    State* ps[kPpmdMaxOrder + 1];
    unsigned num_ps = 0;
    ps[num_ps++] = found_state;
    set_successor(found_state, up_branch);
    order_fall++;

    for (;;) {
      if (s1 != nullptr) {
        c = suffix(c);
        s = s1;
        s1 = nullptr;
      } else {
        if (c->suffix == 0) {
          if (restore_method > kPpmdFreeze) {
            do {
              set_successor(ps[--num_ps], ref(c));
            } while (num_ps != 0);
            reset_text(1);
            order_fall = 1;
          }
          return c;
        }
        c = suffix(c);
        if (c->num_stats != 0) {
          for (s = stats(c); s->symbol != found_state->symbol; s++) {
          }
          if (s->freq < kMaxFreq - 9) {
            s->freq += 2;
            c->summ_freq += 2;
          }
        } else {
          s = one_state(c);
          s->freq = uint8_t(s->freq + (s->freq < 32));
        }
      }
      if (successor_of(s) != 0) break;
      if (num_ps <= kPpmdMaxOrder) ps[num_ps++] = s;
      set_successor(s, up_branch);
      order_fall++;
    }

    if (restore_method > kPpmdFreeze) {
      c = ctx(successor_of(s));
      do {
        set_successor(ps[--num_ps], ref(c));
      } while (num_ps != 0);
      reset_text(1);
      order_fall = 1;
      return c;
    }
    if (successor_of(s) <= up_branch) {
      State* saved = found_state;
      found_state = s;
      Context* built = create_successors(false, nullptr, c);
      set_successor(s, built == nullptr ? 0 : ref(built));
      found_state = saved;
    }
    if (order_fall == 1 && c1 == max_context) {
      set_successor(found_state, successor_of(s));
      text--;
    }
    if (successor_of(s) == 0) return nullptr;
    return ctx(successor_of(s));
  }

  void update_model() {
    uint32_t f_successor = successor_of(found_state);
    unsigned f_freq = found_state->freq;
    uint8_t f_symbol = found_state->symbol;
    State* s = nullptr;

    if (f_freq < kMaxFreq / 4 && min_context->suffix != 0) {
      Context* c = suffix(min_context);
      if (c->num_stats == 0) {
        s = one_state(c);
        if (s->freq < 32) s->freq++;
      } else {
        s = stats(c);
        if (s->symbol != f_symbol) {
          do {
            s++;
          } while (s->symbol != f_symbol);
          if (s[0].freq >= s[-1].freq) {
            swap_states(&s[0], &s[-1]);
            s--;
          }
        }
        if (s->freq < kMaxFreq - 9) {
          s->freq += 2;
          c->summ_freq += 2;
        }
      }
    }

    Context* c = max_context;
    if (order_fall == 0 && f_successor != 0) {
      Context* cs = create_successors(true, s, min_context);
      if (cs == nullptr) {
        set_successor(found_state, 0);
        restore_model(c, f_successor);
      } else {
        set_successor(found_state, ref(cs));
        max_context = cs;
      }
      return;
    }

    *text++ = f_symbol;
    uint32_t successor = ref(text);
    if (text >= units_start) {
      restore_model(c, f_successor);
      return;
    }

    if (f_successor == 0) {
      Context* cs = reduce_order(s, min_context);
      if (cs == nullptr) {
        restore_model(c, f_successor);
        return;
      }
      f_successor = ref(cs);
    } else if (base + f_successor < units_start) {
      Context* cs = create_successors(false, s, min_context);
      if (cs == nullptr) {
        restore_model(c, f_successor);
        return;
      }
      f_successor = ref(cs);
    }

    if (--order_fall == 0) {
      successor = f_successor;
      text -= (max_context != min_context);
    } else if (restore_method > kPpmdFreeze) {
      successor = f_successor;
      reset_text(0);
      order_fall = 0;
    }

    unsigned ns = min_context->num_stats;
    uint32_t s0 = min_context->summ_freq - ns - f_freq;
    uint8_t flag = uint8_t(0x08 * (f_symbol >= 0x40));

    for (; c != min_context; c = suffix(c)) {
      unsigned ns1 = c->num_stats;
      if (ns1 != 0) {
        if ((ns1 & 1) != 0) {
          // The stats block is full: grow it by one unit.
          unsigned old_nu = (ns1 + 1) >> 1;
          unsigned i = U2I(old_nu);
          if (i != U2I(old_nu + 1)) {
            void* p = alloc_units(i + 1);
            if (p == nullptr) {
              restore_model(c, f_successor);
              return;
            }
            void* old_ptr = stats(c);
            memcpy(p, old_ptr, U2B(old_nu));
            insert_node(old_ptr, i);
            c->stats = ref(p);
          }
        }
        c->summ_freq = uint16_t(c->summ_freq + (3 * ns1 + 1 < ns));
      } else {
        State* p = static_cast<State*>(alloc_units(0));
        if (p == nullptr) {
          restore_model(c, f_successor);
          return;
        }
        *p = *one_state(c);
        c->stats = ref(p);
        if (p->freq < kMaxFreq / 4 - 1)
          p->freq = uint8_t(p->freq << 1);
        else
          p->freq = kMaxFreq - 4;
        c->summ_freq = uint16_t(p->freq + init_esc + (ns > 2));
      }

      uint32_t cf = 2 * f_freq * (c->summ_freq + 6u);
      uint32_t sf = s0 + c->summ_freq;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        c->summ_freq = uint16_t(c->summ_freq + 4);
      } else {
        cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
        c->summ_freq = uint16_t(c->summ_freq + cf);
      }
      State* ns_state = stats(c) + ns1 + 1;
      set_successor(ns_state, successor);
      ns_state->symbol = f_symbol;
      ns_state->freq = uint8_t(cf);
      c->flags |= flag;
      c->num_stats = uint8_t(ns1 + 1);
    }
    max_context = min_context = ctx(f_successor);
  }

  void rescale() {
    Context* mc = min_context;
    State* st = stats(mc);
    State* s = found_state;
    {
      State tmp = *s;
      for (; s != st; s--) s[0] = s[-1];
      *s = tmp;
    }
    unsigned esc_freq = mc->summ_freq - s->freq;
    s->freq += 4;
    unsigned adder = (order_fall != 0 || restore_method > kPpmdFreeze);
    s->freq = uint8_t((s->freq + adder) >> 1);
    unsigned sum_freq = s->freq;

    unsigned i = mc->num_stats;
    do {
      esc_freq -= (++s)->freq;
      s->freq = uint8_t((s->freq + adder) >> 1);
      sum_freq += s->freq;
      if (s[0].freq > s[-1].freq) {
        State* s1 = s;
        State tmp = *s1;
        do {
          s1[0] = s1[-1];
        } while (--s1 != st && tmp.freq > s1[-1].freq);
        *s1 = tmp;
      }
    } while (--i);

    if (s->freq == 0) {
      unsigned old_ns = mc->num_stats;
      do {
        i++;
      } while ((--s)->freq == 0);
      esc_freq += i;
      mc->num_stats = uint8_t(mc->num_stats - i);
      if (mc->num_stats == 0) {
        State tmp = *st;
        tmp.freq = uint8_t((2 * tmp.freq + esc_freq - 1) / esc_freq);
        if (tmp.freq > kMaxFreq / 3) tmp.freq = kMaxFreq / 3;
        insert_node(st, U2I((old_ns + 2) >> 1));
        found_state = one_state(mc);
        *found_state = tmp;
        mc->flags = uint8_t((mc->flags & 0x10) + 0x08 * (tmp.symbol >= 0x40));
        return;
      }
      unsigned n0 = (old_ns + 2) >> 1, n1 = (mc->num_stats + 2) >> 1;
      if (n0 != n1) mc->stats = ref(shrink_units(st, n0, n1));
      mc->flags &= ~0x08;
      s = stats(mc);
      mc->flags |= 0x08 * (s->symbol >= 0x40);
      i = mc->num_stats;
      do {
        mc->flags |= 0x08 * ((++s)->symbol >= 0x40);
      } while (--i);
    }
    mc->summ_freq = uint16_t(sum_freq + esc_freq - (esc_freq >> 1));
    mc->flags |= 0x04;
    found_state = stats(mc);
  }

  void next_context() {
    Context* c = ctx(successor_of(found_state));
    if (order_fall == 0 && reinterpret_cast<uint8_t*>(c) >= units_start) {
      min_context = max_context = c;
    } else {
      update_model();
      min_context = max_context;
    }
  }

  // The first symbol of a context with several symbols was coded.
  void update1_0() {
    prev_success = (2u * found_state->freq >= min_context->summ_freq);
    run_length += prev_success;
    min_context->summ_freq += 4;
    if ((found_state->freq += 4) > kMaxFreq) rescale();
    next_context();
  }

  // Another symbol of the first context was coded.
  void update1() {
    State* s = found_state;
    s->freq += 4;
    min_context->summ_freq += 4;
    if (s[0].freq > s[-1].freq) {
      swap_states(&s[0], &s[-1]);
      found_state = --s;
      if (s->freq > kMaxFreq) rescale();
    }
    next_context();
  }

  // A symbol was coded after one or more escapes.
  void update2() {
    min_context->summ_freq += 4;
    if ((found_state->freq += 4) > kMaxFreq) rescale();
    run_length = init_rl;
    update_model();
    min_context = max_context;
  }

  void update_bin() {
    found_state->freq = uint8_t(found_state->freq + (found_state->freq < 196));
    prev_success = 1;
    run_length++;
    next_context();
  }

  uint16_t* bin_summ_of(Context* mc) {
    const State* s = one_state(mc);
    return &bin_summ[kTables.ns2indx[s->freq - 1]]
                    [kTables.ns2bsindx[suffix(mc)->num_stats] + prev_success + mc->flags +
                     ((run_length >> 26) & 0x20)];
  }

  // The escape estimate of a context met after escapes (num_masked: symbols
  // of the context escaped from, minus one).
  See* make_esc_freq(unsigned num_masked, uint32_t* esc_freq) {
    Context* mc = min_context;
    unsigned ns = mc->num_stats;
    if (ns == 0xFF) {
      *esc_freq = 1;
      return &dummy_see;
    }
    See* s = see[kTables.ns2indx[ns + 2] - 3] + (mc->summ_freq > 11 * (ns + 1)) +
             2 * (2 * ns < suffix(mc)->num_stats + num_masked) + mc->flags;
    unsigned r = s->summ >> s->shift;
    s->summ = uint16_t(s->summ - r);
    *esc_freq = r + (r == 0);
    return s;
  }

  static void see_update(See* s) {
    if (s->shift < kPeriodBits && --s->count == 0) {
      s->summ = uint16_t(s->summ * 2);
      s->count = uint8_t(3 << s->shift++);
    }
  }

  // --- range coder ----------------------------------------------------------
  void encoder_normalize() {
    while ((low ^ (low + range)) < kTop || (range < kBot && ((range = (0 - low) & (kBot - 1)), true))) {
      put(io, uint8_t(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  void encode(uint32_t start, uint32_t size_, uint32_t total) {
    low += start * (range /= total);
    range *= size_;
    encoder_normalize();
  }

  void decoder_normalize() {
    while ((low ^ (low + range)) < kTop || (range < kBot && ((range = (0 - low) & (kBot - 1)), true))) {
      code = (code << 8) | uint8_t(get(io));
      range <<= 8;
      low <<= 8;
    }
  }
  // Scales the range to total and returns the count the code falls on;
  // false when the range cannot be divided (damaged data only).
  bool threshold(uint32_t total, uint32_t* count) {
    range /= total;
    if (range == 0) return false;
    *count = (code - low) / range;
    return true;
  }
  void decode(uint32_t start, uint32_t size_) {
    low += start * range;
    range *= size_;
    decoder_normalize();
  }

  static uint16_t prob_after_0(uint16_t p) {
    return uint16_t(p + (1 << kIntervalBits) - ((p + (1 << (kPeriodBits - 2))) >> kPeriodBits));
  }
  static uint16_t prob_after_1(uint16_t p) {
    return uint16_t(p - ((p + (1 << (kPeriodBits - 2))) >> kPeriodBits));
  }

  // --- symbols ----------------------------------------------------------------
  void encode_symbol(int symbol) {
    uint8_t mask[256];
    Context* mc = min_context;
    if (mc->num_stats != 0) {
      State* s = stats(mc);
      if (s->symbol == symbol) {
        encode(0, s->freq, mc->summ_freq);
        found_state = s;
        update1_0();
        return;
      }
      prev_success = 0;
      uint32_t sum = s->freq;
      unsigned i = mc->num_stats;
      do {
        if ((++s)->symbol == symbol) {
          encode(sum, s->freq, mc->summ_freq);
          found_state = s;
          update1();
          return;
        }
        sum += s->freq;
      } while (--i);
      memset(mask, 0xFF, sizeof mask);
      mask[s->symbol] = 0;
      i = mc->num_stats;
      do {
        mask[(--s)->symbol] = 0;
      } while (--i);
      encode(sum, mc->summ_freq - sum, mc->summ_freq);
    } else {
      uint16_t* prob = bin_summ_of(mc);
      State* s = one_state(mc);
      uint32_t size0 = *prob;
      if (s->symbol == symbol) {
        range = (range >> kBinScaleBits) * size0;
        encoder_normalize();
        *prob = prob_after_0(*prob);
        found_state = s;
        update_bin();
        return;
      }
      low += size0 * (range >>= kBinScaleBits);
      range *= kBinScale - size0;
      encoder_normalize();
      *prob = prob_after_1(*prob);
      init_esc = kExpEscape[*prob >> 10];
      memset(mask, 0xFF, sizeof mask);
      mask[s->symbol] = 0;
      prev_success = 0;
    }
    for (;;) {
      unsigned num_masked = min_context->num_stats;
      do {
        order_fall++;
        if (min_context->suffix == 0) return;  // the end marker is out
        min_context = suffix(min_context);
      } while (min_context->num_stats == num_masked);

      uint32_t esc_freq;
      See* see_ctx = make_esc_freq(num_masked, &esc_freq);
      State* s = stats(min_context);
      uint32_t sum = 0;
      unsigned i = min_context->num_stats + 1;
      do {
        unsigned cur = s->symbol;
        if (int(cur) == symbol) {
          uint32_t low_count = sum;
          State* found = s;
          do {
            sum += s->freq & mask[s->symbol];
            s++;
          } while (--i);
          encode(low_count, found->freq, sum + esc_freq);
          see_update(see_ctx);
          found_state = found;
          update2();
          return;
        }
        sum += s->freq & mask[cur];
        mask[cur] = 0;
        s++;
      } while (--i);
      encode(sum, esc_freq, sum + esc_freq);
      see_ctx->summ = uint16_t(see_ctx->summ + sum + esc_freq);
    }
  }

  // Decodes the next symbol: -1 at the end marker, -2 for data no encoder
  // wrote. The first context decides most symbols; the escapes to shorter
  // contexts, with the mask of symbols already excluded, go out of line, so
  // that the common path keeps its registers and needs no stack arrays.
  int decode_symbol() {
    Context* mc = min_context;
    uint32_t count;
    // The context after the likeliest symbol is asked for from memory while
    // this one is decoded: the model's records are scattered over up to
    // 256 MiB, and waiting for the next context is much of a symbol's time.
    // (A successor in the text area or none at all is fetched for nothing.)
    if (mc->num_stats != 0) {
      State* s = stats(mc);
      __builtin_prefetch(base + successor_of(s));
      uint32_t total = mc->summ_freq;
      if (!threshold(total, &count)) return -2;
      uint32_t hi = s->freq;
      if (count < hi) {
        decode(0, s->freq);
        found_state = s;
        uint8_t symbol = s->symbol;
        update1_0();
        return symbol;
      }
      prev_success = 0;
      unsigned i = mc->num_stats;
      do {
        if ((hi += (++s)->freq) > count) {
          decode(hi - s->freq, s->freq);
          found_state = s;
          uint8_t symbol = s->symbol;
          update1();
          return symbol;
        }
      } while (--i);
      if (count >= total) return -2;
      decode(hi, total - hi);
      return decode_after_escape(stats(mc), mc->num_stats + 1u);
    }
    __builtin_prefetch(base + successor_of(one_state(mc)));
    uint16_t* prob = bin_summ_of(mc);
    uint32_t size0 = *prob;
    range >>= kBinScaleBits;
    if ((code - low) / range < size0) {
      range *= size0;
      decoder_normalize();
      *prob = prob_after_0(*prob);
      found_state = one_state(mc);
      uint8_t symbol = found_state->symbol;
      update_bin();
      return symbol;
    }
    low += size0 * range;
    range *= kBinScale - size0;
    decoder_normalize();
    *prob = prob_after_1(*prob);
    init_esc = kExpEscape[*prob >> 10];
    prev_success = 0;
    return decode_after_escape(one_state(mc), 1);
  }

  // The symbol after an escape from the n states at `escaped` (the first
  // context's): the shorter contexts in turn, each without the symbols
  // already escaped from.
  [[gnu::noinline]] int decode_after_escape(const State* escaped, unsigned n) {
    // All ones for a symbol still possible after the escapes so far, zero
    // for one escaped from.
    uint8_t mask[256];
    memset(mask, 0xFF, sizeof mask);
    for (unsigned k = 0; k < n; k++) mask[escaped[k].symbol] = 0;
    for (;;) {
      unsigned num_masked = min_context->num_stats;
      do {
        order_fall++;
        if (min_context->suffix == 0) return -1;
        min_context = suffix(min_context);
      } while (min_context->num_stats == num_masked);

      // The unmasked frequencies summed without a branch per symbol (the
      // mask is all ones or 0), keeping the running sums: the symbol, if it is
      // one of them, is then the first state whose running sum passes the
      // count, found by halving instead of a second walk through the
      // states and the mask. Masked states add nothing, so the first such
      // state is never a masked one. The bounds live in locals: every byte
      // store may alias the model's members (this file is built without
      // strict aliasing).
      State* const first = stats(min_context);
      const unsigned n_states = min_context->num_stats + 1u;
      uint32_t running[256];
      uint32_t hi = 0;
      {
        const State* s = first;
        uint32_t* r = running;
        if ((n_states & 1) != 0) {
          hi = s->freq & mask[s->symbol];
          *r++ = hi;
          s++;
        }
        for (const State* const end = first + n_states; s != end; s += 2, r += 2) {
          hi += s[0].freq & mask[s[0].symbol];
          r[0] = hi;
          hi += s[1].freq & mask[s[1].symbol];
          r[1] = hi;
        }
      }
      uint32_t esc_freq;
      See* see_ctx = make_esc_freq(num_masked, &esc_freq);
      uint32_t freq_sum = esc_freq + hi;
      uint32_t count;
      if (!threshold(freq_sum, &count)) return -2;
      if (count < hi) {
        // The least k with running[k] > count, in [0, n_states - 1].
        unsigned k = 0;
        for (unsigned step = n_states; step > 1;) {
          unsigned half = step >> 1;
          if (running[k + half - 1] <= count) k += half;
          step -= half;
        }
        State* s = first + k;
        decode(running[k] - s->freq, s->freq);
        see_update(see_ctx);
        found_state = s;
        uint8_t symbol = s->symbol;
        update2();
        return symbol;
      }
      if (count >= freq_sum) return -2;
      decode(hi, freq_sum - hi);
      see_ctx->summ = uint16_t(see_ctx->summ + freq_sum);
      for (unsigned k = 0; k < n_states; k++) mask[first[k].symbol] = 0;
    }
  }
};

PpmdModelState g_model;

}  // namespace

bool ppmd_start_memory(uint32_t memory_mb) {
  if (memory_mb == 0 || memory_mb > kPpmdMaxMemoryMb) return false;
  uint32_t size = memory_mb << 20;
  if (g_model.block != nullptr && g_model.size == size) return true;
  ppmd_stop_memory();
  // Zeroed, as fresh pages are. The model reads no byte of the block that
  // it has not written since its start, so a block kept from an earlier
  // stream (the stub keeps one between entries) serves as well as a new one.
  g_model.block = static_cast<uint8_t*>(calloc(1, size_t(size) + kAlignOffset));
  if (g_model.block == nullptr) return false;
  g_model.size = size;
  g_model.base = g_model.block;
  return true;
}

void ppmd_stop_memory() {
  free(g_model.block);
  g_model.block = nullptr;
  g_model.base = nullptr;
  g_model.size = 0;
}

void ppmd_encoder_begin(unsigned order, unsigned restart, PpmdPutByte put, void* context) {
  g_model.put = put;
  g_model.io = context;
  g_model.low = 0;
  g_model.range = 0xFFFFFFFFu;
  g_model.start_model(order, restart);
}

void ppmd_encode_symbol(int symbol) { g_model.encode_symbol(symbol); }

void ppmd_encoder_flush() {
  for (int i = 0; i < 4; i++, g_model.low <<= 8) g_model.put(g_model.io, uint8_t(g_model.low >> 24));
}

void ppmd_decoder_begin(unsigned order, unsigned restart, PpmdGetByte get, void* context) {
  g_model.get = get;
  g_model.io = context;
  g_model.low = 0;
  g_model.range = 0xFFFFFFFFu;
  g_model.code = 0;
  for (int i = 0; i < 4; i++) g_model.code = (g_model.code << 8) | uint8_t(get(context));
  g_model.start_model(order, restart);
}

uint32_t ppmd_decode_symbols(uint8_t* out, uint32_t room, int* end) {
  for (uint32_t n = 0; n < room; ++n) {
    const int symbol = g_model.decode_symbol();
    if (symbol < 0) {
      *end = symbol;
      return n;
    }
    out[n] = uint8_t(symbol);
  }
  *end = 0;
  return room;
}
