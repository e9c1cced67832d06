// Random sequences of block operations on a few blocks, each step checked
// against a small model of the block states: moveable or fixed, with or
// without data, lock count, kept flags and size, and the bytes the block holds.
#include <cstdio>
#include <cstring>
#include <random>

#include "memory_fixture.h"

namespace velmora::test {
namespace {

// Runs seeded random sequences over a few block slots and keeps in Model the state each block
// should be in. A step allocates in an empty slot; on a live one it locks, unlocks, reallocates,
// frees or tries a garbage handle. Each operation works out the expected result from the model and
// updates the model to match. All live slots are then checked, so that damage to another block
// shows too. A failed ASSERT only leaves the function it is in, so the test asks HasFatalFailure
// after each step and check.
constexpr int SLOTS = 4;
constexpr int SEQUENCES = 2000;
constexpr int STEPS = 60;

struct Model {
    bool live = false;
    HANDLE handle = nullptr;
    bool moveable = false;
    // Kept apart from size, because a fixed block of size 0 still counts as having data.
    bool has_data = false;
    SIZE_T size = 0;
    unsigned locks = 0;
    UINT kept = 0;
    unsigned char fill = 0;
    SIZE_T filled = 0;  // leading bytes known to hold `fill`
};

enum class Family { global, local };

// Some entries are refused on purpose: 0x400 by the global family only, GMEM_DDESHARE by the local
// one only, GMEM_NOCOMPACT by both.
const UINT ALLOC_FLAGS[] = {0, GMEM_MOVEABLE, GMEM_MOVEABLE | GMEM_DISCARDABLE, GMEM_ZEROINIT,
                            GMEM_MOVEABLE | GMEM_ZEROINIT, GMEM_MOVEABLE | GMEM_DDESHARE, GMEM_NOCOMPACT, 0x400};
const UINT REALLOC_FLAGS[] = {0,
                              GMEM_MOVEABLE,
                              GMEM_ZEROINIT,
                              GMEM_MOVEABLE | GMEM_ZEROINIT,
                              GMEM_MODIFY,
                              GMEM_MODIFY | GMEM_DISCARDABLE,
                              GMEM_MODIFY | GMEM_MOVEABLE,
                              GMEM_MODIFY | GMEM_MOVEABLE | GMEM_DISCARDABLE,
                              GMEM_DISCARDABLE,
                              GMEM_MOVEABLE | GMEM_DISCARDABLE};
const SIZE_T SIZES[] = {0, 1, 20, 100, 3000, 5000};

struct Sequence {
    std::mt19937 random;
    Model slots[SLOTS];
    unsigned steps = 0;
    std::string where;

    template <typename T>
    T pick(const T* table, std::size_t n) {
        // The distribution includes its upper bound, hence n - 1; n must not be 0, or the bound
        // would wrap.
        return table[std::uniform_int_distribution<std::size_t>(0, n - 1)(random)];
    }

    // The data of a block with data, read the way a caller would.
    unsigned char* data_of(const Model& m) {
        if (!m.moveable) return static_cast<unsigned char*>(m.handle);
        // The pair leaves the count as it was only below 255. At 255 the lock adds nothing but the
        // unlock takes one away, so callers must not come here then. The unlock may also change
        // the last error.
        auto* p = static_cast<unsigned char*>(GlobalLock(m.handle));
        GlobalUnlock(m.handle);
        return p;
    }

    void refill(Model& m) {
        if (!m.has_data || m.locks == 255) return;
        m.fill = static_cast<unsigned char>(random());
        std::memset(data_of(m), m.fill, m.size);
        m.filled = m.size;
    }

    void check(const Model& m, int slot) {
        // A moveable block with data, two locks and the discardable bit should read 0x102. A fixed
        // block reads 0 whatever its state.
        const UINT flags = m.moveable ? (m.locks | m.kept | (m.has_data ? 0 : GMEM_DISCARDED)) : 0;
        ASSERT_EQ(GlobalFlags(m.handle), flags) << where << " slot " << slot;
        ASSERT_EQ(GlobalSize(m.handle), m.size) << where << " slot " << slot;
        if (!m.has_data || m.locks == 255) return;
        const unsigned char* p = data_of(m);
        ASSERT_NE(p, nullptr) << where;
        // Bytes past filled are unknown after growth, so they are not compared.
        for (SIZE_T i = 0; i < m.filled; ++i) ASSERT_EQ(p[i], m.fill) << where << " slot " << slot << " byte " << i;
    }

    void expect(ULONG_PTR result, ULONG_PTR expected, DWORD error) {
        ASSERT_EQ(result, expected) << where;
        ASSERT_EQ(GetLastError(), error) << where;
    }

    void allocate(Model& m) {
        const Family family = random() % 2 ? Family::global : Family::local;
        const UINT flags = pick(ALLOC_FLAGS, std::size(ALLOC_FLAGS));
        const SIZE_T size = pick(SIZES, std::size(SIZES));
        // Flags the family takes: 0x2142 is DDE-share, discardable, zero-init and moveable; 0xF42
        // has the four discard bits 0xF00 in place of the first two.
        const UINT accepted = family == Family::global ? 0x2142 : 0xF42;
        where += " alloc " + std::to_string(flags) + " " + std::to_string(size);
        HANDLE h = family == Family::global ? GlobalAlloc(flags, size) : LocalAlloc(flags, size);
        // A refusal leaves the slot empty, so a later step on it allocates again.
        if (flags & ~accepted) return expect(ULONG_PTR(h), 0, ERROR_INVALID_PARAMETER);
        ASSERT_NE(h, nullptr) << where;
        ASSERT_EQ(GetLastError(), UNTOUCHED) << where;
        m = Model{};
        m.live = true;
        m.handle = h;
        m.moveable = (flags & GMEM_MOVEABLE) != 0;
        m.has_data = !(m.moveable && size == 0);
        m.size = family == Family::global && !m.moveable && size == 0 ? 1 : size;
        m.kept = flags & 0x2100;
        if (flags & GMEM_ZEROINIT) {
            m.fill = 0;
            m.filled = m.has_data ? m.size : 0;
            // Must come before refill, which overwrites the zeros. Slot -1 marks a check made
            // inside an operation.
            check(m, -1);
        }
        refill(m);
    }

    void lock(Model& m) {
        where += " lock";
        void* p = GlobalLock(m.handle);
        if (!m.has_data) return expect(ULONG_PTR(p), 0, ERROR_DISCARDED);
        ASSERT_NE(p, nullptr) << where;
        ASSERT_EQ(GetLastError(), UNTOUCHED) << where;
        if (m.moveable && m.locks < 255) ++m.locks;
    }

    void unlock(Model& m, Family family) {
        where += family == Family::global ? " global-unlock" : " local-unlock";
        BOOL r = family == Family::global ? GlobalUnlock(m.handle) : LocalUnlock(m.handle);
        if (!m.moveable) {
            if (family == Family::global) return expect(r, TRUE, UNTOUCHED);
            return expect(r, FALSE, ERROR_NOT_LOCKED);
        }
        // Handled before the decrement, since the unsigned count would wrap below 0.
        if (m.locks == 0) return expect(r, FALSE, ERROR_NOT_LOCKED);
        --m.locks;
        if (m.locks != 0) return expect(r, TRUE, UNTOUCHED);
        expect(r, FALSE, ERROR_SUCCESS);
    }

    void reallocate(Model& m) {
        const Family family = random() % 2 ? Family::global : Family::local;
        const UINT flags = pick(REALLOC_FLAGS, std::size(REALLOC_FLAGS));
        const SIZE_T size = pick(SIZES, std::size(SIZES));
        where += std::string(family == Family::global ? " global" : " local") + "-realloc " +
                 std::to_string(flags) + " " + std::to_string(size);
        // Taken before the call, to show later whether the data stayed in place; skipped at 255
        // locks, where looking would change the count.
        const unsigned char* before = m.has_data && m.locks != 255 ? data_of(m) : nullptr;
        SetLastError(UNTOUCHED);  // the look at the data may have unlocked to 0
        HANDLE r = family == Family::global ? GlobalReAlloc(m.handle, size, flags)
                                            : LocalReAlloc(m.handle, size, flags);
        const UINT discardable = flags & GMEM_DISCARDABLE;
        if (flags & GMEM_MODIFY) {
            // Only the global family with the moveable bit turns a fixed block into a moveable
            // one. Otherwise the handle stays, and a fixed block keeps no flags.
            if (family == Family::local || !(flags & GMEM_MOVEABLE) || m.moveable) {
                if (m.moveable) m.kept |= discardable;
                return expect(ULONG_PTR(r), ULONG_PTR(m.handle), UNTOUCHED);
            }
            ASSERT_NE(r, nullptr) << where;
            ASSERT_NE(r, m.handle) << where;
            // The block gets a new handle, while its size and known bytes carry over in the model.
            m.handle = r;
            m.moveable = true;
            m.kept |= discardable;
            return;
        }
        if (discardable) return expect(ULONG_PTR(r), 0, ERROR_INVALID_PARAMETER);
        const bool moveable_asked = (flags & GMEM_MOVEABLE) != 0;
        // True when the block is bound to its place: without the moveable bit, a fixed block or
        // one with a lock count of 1 may not move, but an unlocked moveable one may.
        const bool in_place = !moveable_asked && !(m.moveable && m.locks == 0);
        // Size 0 discards a moveable block, which needs the moveable bit and no locks. A fixed
        // block goes on as an ordinary resize.
        if (size == 0 && m.moveable) {
            if (!moveable_asked || m.locks != 0) return expect(ULONG_PTR(r), 0, ERROR_INVALID_PARAMETER);
            expect(ULONG_PTR(r), ULONG_PTR(m.handle), UNTOUCHED);
            m.has_data = false;
            m.size = 0;
            m.filled = 0;
            return;
        }
        if (r == nullptr) {
            // Only a block bound to its place may be refused, and only for want of room there.
            ASSERT_TRUE(in_place) << where;
            // Whether there is room depends on the heap's layout, which the model does not track,
            // so either outcome is accepted and the model stays as it was.
            return expect(0, 0, ERROR_NOT_ENOUGH_MEMORY);
        }
        ASSERT_EQ(GetLastError(), UNTOUCHED) << where;
        if (m.moveable) { ASSERT_EQ(r, m.handle) << where; }
        if (!m.has_data) m.filled = 0;
        m.has_data = true;
        // A fixed block may have moved, and its handle is its data address.
        m.handle = r;
        // Shrinking from 100 to 20 leaves 20 known bytes; growing from 20 to 100 also leaves 20.
        if (m.filled > size) m.filled = size;
        m.size = size;
        if (in_place && before != nullptr) { ASSERT_EQ(data_of(m), before) << where << " moved in place"; }
        check(m, -1);
        refill(m);
    }

    void free_block(Model& m) {
        where += " free";
        // Either family may free the block, whichever allocated it and however many locks it has.
        HANDLE r = random() % 2 ? GlobalFree(m.handle) : LocalFree(m.handle);
        expect(ULONG_PTR(r), 0, UNTOUCHED);
        m = Model{};
    }

    void step() {
        const int slot = int(random() % SLOTS);
        Model& m = slots[slot];
        where = "step " + std::to_string(steps) + " slot " + std::to_string(slot);
        SetLastError(UNTOUCHED);
        ++steps;
        if (!m.live) return allocate(m);
        // Out of eight equal chances, lock and reallocate get two each and the other operations
        // one each.
        switch (random() % 8) {
        case 0: case 1: return lock(m);
        case 2: return unlock(m, Family::global);
        case 3: return unlock(m, Family::local);
        case 4: case 5: return reallocate(m);
        case 6: return free_block(m);
        default: {
            where += " garbage";
            int on_stack = 0;
            return expect(GlobalFlags(&on_stack), GMEM_INVALID_HANDLE, ERROR_INVALID_HANDLE);
        }
        }
    }
};

TEST_F(MemoryTest, RandomSequencesFollowTheModel) {
    unsigned total = 0;
    for (int sequence = 0; sequence < SEQUENCES; ++sequence) {
        // The seed depends only on the sequence number, so the number in a failure message is
        // enough to repeat the run.
        Sequence run{std::mt19937(0x5EED0000u + sequence)};
        for (int i = 0; i < STEPS; ++i) {
            run.step();
            if (HasFatalFailure()) {
                ADD_FAILURE() << "sequence " << sequence;
                return;
            }
            for (int s = 0; s < SLOTS; ++s) {
                // These checks may change the last error, which does no harm because step sets it
                // again first.
                if (run.slots[s].live) run.check(run.slots[s], s);
                if (HasFatalFailure()) {
                    ADD_FAILURE() << "sequence " << sequence << " after " << run.where;
                    return;
                }
            }
        }
        for (Model& m : run.slots)
            if (m.live) GlobalFree(m.handle);
        total += run.steps;
    }
    std::printf("model: %d sequences, %u operations\n", SEQUENCES, total);
}

}  // namespace
}  // namespace velmora::test
