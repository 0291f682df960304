#include "hierarchy/Buffer.h"

#include "hierarchy/BlockReuse.h"
#include "hierarchy/Placement.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/WorkerTeam.h"
#include "platform/SystemFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vemra::hierarchy {

namespace {

constexpr size_t SmallPage = 4096;

#ifdef MADV_POPULATE_WRITE
constexpr int PopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int PopulateWrite = 23; // the kernel's value; older C libraries lack the name
#endif

// Writes every page of one part of a block once; false when Cancel stopped it first.
bool WritePart(std::byte* Data, size_t Size, size_t BlockSize, const CancelToken* Cancel,
               int Node) {
    // The kernel fills the whole range in one call where it can (Linux 5.14 and later),
    // which is several times faster than a fault per page in a virtual machine; the writes
    // below then only confirm it, or do the work on older kernels. Some virtual machines
    // still fault on the first write from the program (seconds for a gigabyte), hence the
    // look at Cancel every 64 MiB.
    constexpr size_t CancelEvery = size_t{64} << 20;
    for (size_t offset = 0; offset < Size; offset += CancelEvery) {
        if (Cancel && Cancel->Cancelled())
            return false;
        // A bound block whose node runs out would be killed at the first write below: the
        // kernel's refusal here ends the run with a message instead.
        if (madvise(Data + offset, std::min(CancelEvery, Size - offset), PopulateWrite) != 0 &&
            Node != -1 && (errno == ENOMEM || errno == EFAULT))
            throw std::system_error(errno, std::generic_category(),
                                    "node " + std::to_string(Node) + " cannot hold a block of " +
                                        SizeName(BlockSize));
    }
    for (size_t offset = 0; offset < Size; offset += SmallPage) {
        if (Cancel && offset % CancelEvery == 0 && Cancel->Cancelled())
            return false;
        *reinterpret_cast<volatile std::byte*>(Data + offset) = std::byte{0};
    }
    return true;
}

// The processors a new block's pages are written on: those of the process's first thread,
// which the program never pins (all of them, or what the user's taskset or cgroup allows),
// even where the block is asked for on a thread pinned to one.
bool WriterProcessors(cpu_set_t& Set) {
    CPU_ZERO(&Set);
    return sched_getaffinity(getpid(), sizeof Set, &Set) == 0;
}

// How many threads write a new block's pages. Where a virtual machine makes the first write
// to each page cost microseconds, a gigabyte takes seconds on one processor and about half
// that on two. An unbound block on a machine of several memory nodes is written by its
// caller alone: a page lies on the node of the processor that first writes it, and the
// caller is where the block will be used.
unsigned PageWriters(size_t Size, int Node, const cpu_set_t& Processors) {
    constexpr size_t PartBytes = size_t{64} << 20;
    constexpr unsigned MostWriters = 8;
    if (Size < 2 * PartBytes || (Node == AnyNode && MemoryNodeCount() > 1))
        return 1;
    const auto processors = static_cast<unsigned>(std::max(CPU_COUNT(&Processors), 1));
    return static_cast<unsigned>(std::min<size_t>({processors, MostWriters, Size / PartBytes}));
}

// Every page of the block written once now, so that no timing ever includes a page fault:
// in parts of whole huge pages, one per writer. False when Cancel stopped it.
bool WritePages(std::byte* Data, size_t Size, const CancelToken* Cancel, int Node) {
    cpu_set_t processors;
    const unsigned writers = WriterProcessors(processors) ? PageWriters(Size, Node, processors) : 1;
    if (writers == 1)
        return WritePart(Data, Size, Size, Cancel, Node);
    std::vector<char> done(writers, 0);
    RunInPieces(writers, [&](unsigned W) {
        if (W > 0)
            pthread_setaffinity_np(pthread_self(), sizeof processors, &processors);
        const size_t begin = Size / writers * W / HugePageBytes * HugePageBytes;
        const size_t end =
            W + 1 == writers ? Size : Size / writers * (W + 1) / HugePageBytes * HugePageBytes;
        done[W] = WritePart(Data + begin, end - begin, Size, Cancel, Node);
    });
    return std::all_of(done.begin(), done.end(), [](char D) { return D != 0; });
}

} // namespace

std::string PageModeName(PageMode Mode) {
    return Mode == PageMode::Huge2M ? "2m" : "4k";
}

PageMode ParsePageMode(std::string_view Text) {
    if (Text == "4k" || Text == "4K")
        return PageMode::Small;
    if (Text == "2m" || Text == "2M")
        return PageMode::Huge2M;
    throw SettingError("pages",
                       "page size '" + std::string(Text) + "' is not known; allowed: 4k, 2m");
}

Buffer::Buffer(size_t Bytes, PageMode Mode, const CancelToken* Cancel, int Node)
    : FMode(Mode), FNode(Node) {
    const size_t page = Mode == PageMode::Huge2M ? HugePageBytes : SmallPage;
    const size_t size = RoundUp(std::max<size_t>(Bytes, 1), page);
    if (std::optional<platform::AnonymousBlock> kept = TakeKeptBlock(size, Mode, Node)) {
        FBlock = std::move(*kept);
        FWritten = true;
        return;
    }
    // A huge page must start on a 2 MiB boundary.
    FBlock = platform::AnonymousBlock(size, page, "cannot map a block of " + SizeName(size));
    std::byte* const data = Data();
    if (Mode == PageMode::Huge2M) {
        // Refused when the kernel has no transparent huge pages; what the block got is
        // read back from smaps and reported, never assumed.
        madvise(data, size, MADV_HUGEPAGE);
    } else {
        // With transparent huge pages set to "always" a 4k block would quietly get 2 MiB
        // pages; asked for 4k, it gets 4k.
        madvise(data, size, MADV_NOHUGEPAGE);
    }
    // Bound before the first touch: a page is placed when it is first written.
    BindToNode(data, size, Node);
    FWritten = WritePages(data, size, Cancel, Node);
}

Buffer::~Buffer() {
    if (FWritten)
        KeepBlock(FBlock, FMode, FNode);
}

uint64_t Buffer::HugeBytesObtained() const {
    if (Data() == nullptr)
        return 0;
    const auto begin = reinterpret_cast<uintptr_t>(Data());
    return HugeBytesFromSmaps(platform::ReadSmallFile("/proc/self/smaps", 256u << 20), begin,
                              begin + Size());
}

std::map<int, uint64_t> Buffer::NodeBytesObtained() const {
    // A block bound to no node is where the kernel put it: asking costs a look at every page,
    // and nothing is reported of it.
    return Data() == nullptr || FNode == -1 ? std::map<int, uint64_t>{}
                                            : NodeBytesOf(Data(), Size());
}

namespace {

bool ParseHex(std::string_view Text, uintptr_t& Value) {
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, 16);
    return error == std::errc() && end == Text.data() + Text.size();
}

// "7f12a0000000-7f12c0000000 rw-p 00000000 00:00 0" opens an entry.
bool ParseRange(std::string_view Line, uintptr_t& Begin, uintptr_t& End) {
    const std::string_view first = Line.substr(0, Line.find(' '));
    const size_t dash = first.find('-');
    return dash != std::string_view::npos && ParseHex(first.substr(0, dash), Begin) &&
           ParseHex(first.substr(dash + 1), End) && Begin < End;
}

// "AnonHugePages:    204800 kB" -> bytes.
bool ParseAnonHuge(std::string_view Line, uint64_t& Bytes) {
    constexpr std::string_view Key = "AnonHugePages:";
    if (Line.substr(0, Key.size()) != Key)
        return false;
    std::string_view rest = Line.substr(Key.size());
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    uint64_t kib = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), kib);
    if (error != std::errc())
        return false;
    Bytes = kib * 1024;
    return true;
}

} // namespace

uint64_t HugeBytesFromSmaps(std::string_view SmapsText, uintptr_t Begin, uintptr_t End) {
    uint64_t total = 0;
    uint64_t overlap = 0; // of the entry being read; 0 outside [Begin, End)
    size_t start = 0;
    while (start < SmapsText.size()) {
        size_t stop = SmapsText.find('\n', start);
        if (stop == std::string_view::npos)
            stop = SmapsText.size();
        const std::string_view line = SmapsText.substr(start, stop - start);
        start = stop + 1;
        uintptr_t entryBegin = 0, entryEnd = 0;
        uint64_t huge = 0;
        if (ParseRange(line, entryBegin, entryEnd)) {
            const uintptr_t from = std::max(entryBegin, Begin);
            const uintptr_t to = std::min(entryEnd, End);
            overlap = from < to ? to - from : 0;
        } else if (ParseAnonHuge(line, huge)) {
            // smaps does not say where in an entry its huge pages lie: of an entry that
            // reaches past the block, at most the part inside it is counted.
            total += std::min(huge, overlap);
        }
    }
    return total;
}

} // namespace vemra::hierarchy
