#include "engine/jpegmemory.h"

#include <cstdio>
#include <jpeglib.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

// libjpeg's memory manager takes its large blocks through these two, the part of it a system
// supplies (jmemsys.h); defined here, they take the place of the library's own.
extern "C" {
void *jpeg_get_large(j_common_ptr cinfo, std::size_t sizeofobject);
void jpeg_free_large(j_common_ptr cinfo, void *object, std::size_t sizeofobject);
}

namespace {

// Below this the allocator never maps a block of its own (its smallest mapping threshold): such
// blocks come from a worker's own arena at no cost, and keeping them would put every tiny
// picture's buffers behind the lock all workers share.
constexpr std::size_t kKeptFrom = std::size_t{128} * 1024;

// Large blocks are mapped here rather than taken from the allocator: freed there, a block of
// tens of megabytes raises the allocator's own mapping threshold, and the next ones then come
// from its arenas, which keep them resident once freed, beside the blocks kept here.
void *mapBlock(std::size_t size)
{
    void *address =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return address == MAP_FAILED ? nullptr : address;
}

void unmapBlock(void *address, std::size_t size)
{
    ::munmap(address, size);
}

struct Block
{
    void *address = nullptr;
    std::size_t capacity = 0;
};

class BlockStore
{
public:
    void *take(std::size_t size)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (void *reused = reuse(size))
                return reused;
            makeRoomFor(size);
        }
        void *address = mapBlock(size);
        if (address) {
            const std::lock_guard lock(m_mutex);
            lend({address, size});
        }
        return address;
    }

    void give(void *address, std::size_t size)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_lent.begin(), m_lent.end(),
                                     [address](const Block &b) { return b.address == address; });
        if (it == m_lent.end()) {
            unmapBlock(address, size);
            return;
        }
        m_lentBytes -= it->capacity;
        m_keptBytes += it->capacity;
        m_kept.push_back(*it);
        *it = m_lent.back();
        m_lent.pop_back();
    }

    void release()
    {
        std::vector<Block> kept;
        {
            const std::lock_guard lock(m_mutex);
            kept.swap(m_kept);
            m_keptBytes = 0;
            m_mostLent = m_lentBytes;
        }
        for (const Block &block : kept)
            unmapBlock(block.address, block.capacity);
    }

    std::size_t keptBytes()
    {
        const std::lock_guard lock(m_mutex);
        return m_keptBytes;
    }

private:
    // The smallest kept block that holds `size`, unless it would waste more than it holds.
    void *reuse(std::size_t size)
    {
        auto best = m_kept.end();
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (it->capacity >= size && it->capacity / 2 <= size &&
                (best == m_kept.end() || it->capacity < best->capacity))
                best = it;
        }
        if (best == m_kept.end())
            return nullptr;
        const Block block = *best;
        *best = m_kept.back();
        m_kept.pop_back();
        m_keptBytes -= block.capacity;
        lend(block);
        return block.address;
    }

    // Kept blocks go, largest first, until what is lent and kept with the new block stays within
    // the most ever lent at once.
    void makeRoomFor(std::size_t size)
    {
        const std::size_t limit = std::max(m_mostLent, m_lentBytes + size);
        std::sort(m_kept.begin(), m_kept.end(),
                  [](const Block &a, const Block &b) { return a.capacity < b.capacity; });
        while (!m_kept.empty() && m_lentBytes + m_keptBytes + size > limit) {
            unmapBlock(m_kept.back().address, m_kept.back().capacity);
            m_keptBytes -= m_kept.back().capacity;
            m_kept.pop_back();
        }
    }

    void lend(const Block &block)
    {
        m_lent.push_back(block);
        m_lentBytes += block.capacity;
        m_mostLent = std::max(m_mostLent, m_lentBytes);
    }

    std::mutex m_mutex;
    std::vector<Block> m_lent;
    std::vector<Block> m_kept;
    std::size_t m_lentBytes = 0;
    std::size_t m_keptBytes = 0;
    std::size_t m_mostLent = 0;
};

// Never destroyed: a codec may still run while static objects go at exit.
BlockStore &store()
{
    static auto *blocks = new BlockStore;
    return *blocks;
}

} // namespace

extern "C" void *jpeg_get_large(j_common_ptr, std::size_t sizeofobject)
{
    return sizeofobject < kKeptFrom ? std::malloc(sizeofobject) : store().take(sizeofobject);
}

extern "C" void jpeg_free_large(j_common_ptr, void *object, std::size_t sizeofobject)
{
    if (sizeofobject < kKeptFrom)
        std::free(object);
    else
        store().give(object, sizeofobject);
}

void ReleaseKeptJpegBlocks()
{
    store().release();
}

std::size_t KeptJpegBytes()
{
    return store().keptBytes();
}
