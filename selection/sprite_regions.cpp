/*
 * Finds sprites as connected groups of pixels that differ from a background colour.
 * BorderBackground picks that colour from the picture's edge, FitSprite fits one frame to the
 * sprite under it, and FindRegions boxes every group in the picture through RegionFinder, whose
 * boxes MergeOverlapping can then join. RegionFinder works one row at a time, from the top down,
 * and compares a row's runs only with those of the row above; Finish must come last, as it closes
 * the regions still open. Pixels are connected across corners as well as sides, and colours are
 * compared under ColourMask.
 */
#include "selection/sprite_regions.h"

#include <algorithm>
#include <functional>
#include <map>
#include <queue>
#include <tuple>
#include <unordered_map>

#include "selection/selection_state.h"

namespace clipmill {

namespace {

// Marks a Parent_ entry that is on the free list and, in JoinRuns, a run that has no slot yet.
// Slots are indices from 0, so -1 can't be one.
constexpr std::int32_t Freed = -1;

// By top edge, then left edge; the sizes only make the order whole, for regions that share a corner.
bool ReadingOrder(const PixelRect& a, const PixelRect& b) {
    return std::tie(a.Y, a.X, a.Width, a.Height) < std::tie(b.Y, b.X, b.Width, b.Height);
}

// The smallest rectangle that holds both, with any gap between them. Columns 2 to 4 and 4 to 7
// give left 2 and right edge 8, so width 6.
PixelRect Joined(const PixelRect& a, const PixelRect& b) {
    const std::int64_t left = std::min(a.X, b.X);
    const std::int64_t top = std::min(a.Y, b.Y);
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
            static_cast<std::int32_t>(std::max(a.Right(), b.Right()) - left),
            static_cast<std::int32_t>(std::max(a.Bottom(), b.Bottom()) - top)};
}

// Extends a fitted rectangle toward the selection's corner limits, so that it still holds what it held; the
// caller checks the sides.
PixelRect WithinCornerLimits(const PixelRect& r) {
    // The right and bottom edges stay put while the corner moves back, so the sides grow: X 810
    // with width 10 becomes X 800 with width 20. From X 830 the width would be 40, which SidesFit
    // refuses.
    PixelRect limited = r;
    limited.X = std::min(r.X, MaxSelX);
    limited.Y = std::min(r.Y, MaxSelY);
    limited.Width = static_cast<std::int32_t>(r.Right() - limited.X);
    limited.Height = static_cast<std::int32_t>(r.Bottom() - limited.Y);
    return limited;
}

bool SidesFit(const PixelRect& r) { return r.Width <= MaxSelSize && r.Height <= MaxSelSize; }

}  // namespace

// A tie goes to the lower colour value, so the result doesn't depend on the order of the counts;
// BorderBackground passes them in hash map order. With no positive count the answer is 0.
ColourValue MostCommonColour(const std::vector<std::pair<ColourValue, std::int64_t>>& counts) {
    ColourValue best = 0;
    std::int64_t bestCount = 0;
    for (const auto& [colour, count] : counts) {
        if (count > bestCount || (count == bestCount && count > 0 && colour < best)) {
            best = colour;
            bestCount = count;
        }
    }
    return best;
}

ColourValue BorderBackground(const Picture& picture) {
    if (picture.Empty()) {
        return 0;
    }
    std::unordered_map<ColourValue, std::int64_t> counts;
    // Borders are long runs of one colour: one look-up a run.
    ColourValue runColour = picture.At(0, 0) & ColourMask;
    // Starts at 0 although runColour is already set: the pixel is counted when ForEachBorderPixel
    // visits it. If the visit begins on another colour, that merely records a count of 0, which
    // can't win.
    std::int64_t runLength = 0;
    const auto count = [&](std::int32_t x, std::int32_t y) {
        const ColourValue colour = picture.At(x, y) & ColourMask;
        if (colour != runColour) {
            counts[runColour] += runLength;
            runColour = colour;
            runLength = 0;
        }
        ++runLength;
    };
    ForEachBorderPixel(picture.Width, picture.Height, count);
    // The last run has no colour change after it to record it.
    counts[runColour] += runLength;
    return MostCommonColour({counts.begin(), counts.end()});
}

// Starts from every sprite pixel inside the frame and floods outward, at most FitMargin pixels
// beyond the frame, to take in parts that stick out. Gives nothing when the frame holds only
// background or lies outside the picture.
std::optional<PixelRect> FitSprite(const Picture& picture, ColourValue background, const PixelRect& frame) {
    background &= ColourMask;
    // Takes 64 bits so that adding or subtracting the margin can't overflow before the clamp.
    const auto clampX = [&picture](std::int64_t x) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(x, 0, picture.Width));
    };
    const auto clampY = [&picture](std::int64_t y) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(y, 0, picture.Height));
    };
    const std::int32_t innerLeft = clampX(frame.X);
    const std::int32_t innerTop = clampY(frame.Y);
    const std::int32_t innerRight = clampX(frame.Right());
    const std::int32_t innerBottom = clampY(frame.Bottom());
    const std::int32_t left = clampX(std::int64_t{frame.X} - FitMargin);
    const std::int32_t top = clampY(std::int64_t{frame.Y} - FitMargin);
    const std::int32_t right = clampX(frame.Right() + FitMargin);
    const std::int32_t bottom = clampY(frame.Bottom() + FitMargin);
    const std::int32_t windowWidth = right - left;
    // Index into visited, which covers just the window around the frame, row by row; x and y stay
    // picture coordinates and must lie inside the window.
    const auto cell = [&](std::int32_t x, std::int32_t y) {
        return static_cast<std::size_t>(y - top) * static_cast<std::size_t>(windowWidth) +
               static_cast<std::size_t>(x - left);
    };
    const auto sprite = [&](std::int32_t x, std::int32_t y) { return (picture.At(x, y) & ColourMask) != background; };

    std::vector<std::uint8_t> visited(static_cast<std::size_t>(windowWidth) * static_cast<std::size_t>(bottom - top));
    std::vector<std::pair<std::int32_t, std::int32_t>> pending;
    std::optional<PixelRect> inner;
    for (std::int32_t y = innerTop; y < innerBottom; ++y) {
        for (std::int32_t x = innerLeft; x < innerRight; ++x) {
            if (sprite(x, y)) {
                // All the sprite pixels in the frame are seeds, so a sprite made of separate
                // pieces is fitted as a whole.
                visited[cell(x, y)] = 1;
                pending.emplace_back(x, y);
                const PixelRect pixel{x, y, 1, 1};
                inner = inner ? Joined(*inner, pixel) : pixel;
            }
        }
    }
    if (!inner) {
        return std::nullopt;
    }
    PixelRect flooded = *inner;
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        flooded = Joined(flooded, {x, y, 1, 1});
        // The bounds keep the neighbours inside the window, and so inside both the picture and
        // visited. A pixel is marked when it is pushed, not when it is popped, so it enters
        // pending once.
        for (std::int32_t ny = std::max(y - 1, top); ny <= std::min(y + 1, bottom - 1); ++ny) {
            for (std::int32_t nx = std::max(x - 1, left); nx <= std::min(x + 1, right - 1); ++nx) {
                std::uint8_t& seen = visited[cell(nx, ny)];
                if (seen == 0 && sprite(nx, ny)) {
                    seen = 1;
                    pending.emplace_back(nx, ny);
                }
            }
        }
    }
    const PixelRect fitted = WithinCornerLimits(flooded);
    // A flood that grew too large has probably run into a neighbour or a big area, so the fit
    // falls back to the pixels inside the frame. That result isn't checked again: it can't exceed
    // the frame's own sides as long as the frame's corner is within the limits.
    return SidesFit(fitted) ? fitted : WithinCornerLimits(*inner);
}

// Gives the run a region of its own, one row high. Freed slots are reused first, so storage
// follows the regions open at one time and not the picture's total. Seen_ may keep an old row
// number here; JoinRuns stamps it before reading it.
std::int32_t RegionFinder::NewSlot(const Run& run) {
    std::int32_t slot = 0;
    if (Free_.empty()) {
        slot = static_cast<std::int32_t>(Parent_.size());
        Parent_.push_back(slot);
        Box_.push_back({});
        Seen_.push_back(0);
    } else {
        slot = Free_.back();
        Free_.pop_back();
        Parent_[static_cast<std::size_t>(slot)] = slot;
    }
    Box_[static_cast<std::size_t>(slot)] = {run.Begin, Row_, run.End, Row_ + 1};
    return slot;
}

// Follows the links to the region's root, then points the slots on the way straight at it. With 5
// -> 3 -> 1, the root is 1 and 5 is relinked to 1. The slot must be in use: a Freed link would be
// taken as an index.
std::int32_t RegionFinder::Root(std::int32_t slot) {
    std::int32_t root = slot;
    while (Parent_[static_cast<std::size_t>(root)] != root) {
        root = Parent_[static_cast<std::size_t>(root)];
    }
    while (Parent_[static_cast<std::size_t>(slot)] != root) {
        const std::int32_t next = Parent_[static_cast<std::size_t>(slot)];
        Parent_[static_cast<std::size_t>(slot)] = root;
        slot = next;
    }
    return root;
}

// The first region's root survives and takes over the joint box. The box of the other root goes
// stale, so callers must go on with the returned slot.
std::int32_t RegionFinder::Join(std::int32_t a, std::int32_t b) {
    a = Root(a);
    b = Root(b);
    if (a == b) {
        return a;
    }
    Box& kept = Box_[static_cast<std::size_t>(a)];
    const Box& gone = Box_[static_cast<std::size_t>(b)];
    kept = {std::min(kept.Left, gone.Left), std::min(kept.Top, gone.Top), std::max(kept.Right, gone.Right),
            std::max(kept.Bottom, gone.Bottom)};
    Parent_[static_cast<std::size_t>(b)] = a;
    return a;
}

// Gives each run of the new row a region, then closes the regions the row didn't continue. Both
// run lists must be in order from left to right, since the search for touching runs moves only
// forward.
void RegionFinder::JoinRuns() {
    std::size_t first = 0;  // the first run of the row above that can still touch this row's runs
    for (Run& run : Runs_) {
        // End is one past the run's last column. For a run over columns 5 to 7 (Begin 5, End 8), a
        // run above that ends with column 4 has End 5 and touches at a corner, as does one that
        // begins at column 8.
        while (first < Previous_.size() && Previous_[first].End < run.Begin) {
            ++first;
        }
        std::int32_t slot = Freed;
        // 8-connected: a run above touches this one when their columns overlap or meet at a corner.
        for (std::size_t i = first; i < Previous_.size() && Previous_[i].Begin <= run.End; ++i) {
            // The first touching run gives its region; each further one is joined to it, as when
            // the two arms of a U meet at the bottom.
            slot = slot == Freed ? Root(Previous_[i].Slot) : Join(slot, Previous_[i].Slot);
        }
        if (slot == Freed) {
            slot = NewSlot(run);
        } else {
            // Top needs no update, as rows arrive from the top down.
            Box& box = Box_[static_cast<std::size_t>(slot)];
            box.Left = std::min(box.Left, run.Begin);
            box.Right = std::max(box.Right, run.End);
            box.Bottom = Row_ + 1;
        }
        run.Slot = slot;
    }
    for (Run& run : Runs_) {
        // Looked up again because a later run of this row may have joined an earlier run's region
        // into another. Stamping with the row number saves clearing the marks for each row.
        run.Slot = Root(run.Slot);
        Seen_[static_cast<std::size_t>(run.Slot)] = Row_;
    }
    // The row above's slots that this row joined into others, and its regions that this row did not reach, are
    // done with: nothing points to them any more.
    for (Run& above : Previous_) {
        // All the roots are found before any slot is freed, because freeing overwrites the links
        // that Root follows.
        above.End = Root(above.Slot);  // the root, kept where the run's end no longer matters
    }
    for (const Run& above : Previous_) {
        const std::int32_t slot = above.Slot;
        const std::int32_t root = above.End;
        // Several runs above can share a slot or a root, so the Freed test keeps it from going on
        // the free list, or into Done_, twice.
        if (slot != root && Parent_[static_cast<std::size_t>(slot)] != Freed) {
            Parent_[static_cast<std::size_t>(slot)] = Freed;
            Free_.push_back(slot);
        }
        if (Seen_[static_cast<std::size_t>(root)] != Row_ && Parent_[static_cast<std::size_t>(root)] != Freed) {
            const Box& box = Box_[static_cast<std::size_t>(root)];
            Done_.push_back({box.Left, box.Top, box.Right - box.Left, box.Bottom - box.Top});
            Parent_[static_cast<std::size_t>(root)] = Freed;
            Free_.push_back(root);
        }
    }
    // This row becomes the row above. Runs_ now holds the old row, with roots in its End fields,
    // so it must be emptied before it is used again.
    std::swap(Runs_, Previous_);
    ++Row_;
}

// An empty row below the last one continues no region, so JoinRuns closes all that are open.
// Regions close in the order they end, hence the sort by top edge.
std::vector<PixelRect> RegionFinder::Finish() {
    Runs_.clear();
    JoinRuns();
    std::vector<PixelRect> done = std::move(Done_);
    Done_ = {};
    std::sort(done.begin(), done.end(), ReadingOrder);
    return done;
}

// Only one row of masked colours is held at a time. A picture without rows or columns gives no
// regions.
std::vector<PixelRect> FindRegions(const Picture& picture, ColourValue background) {
    RegionFinder finder(picture.Width);
    std::vector<ColourValue> row(static_cast<std::size_t>(std::max(picture.Width, 0)));
    for (std::int32_t y = 0; y < picture.Height; ++y) {
        for (std::int32_t x = 0; x < picture.Width; ++x) {
            row[static_cast<std::size_t>(x)] = picture.At(x, y) & ColourMask;
        }
        finder.AddRow(row.data(), background & ColourMask);
    }
    return finder.Finish();
}

std::vector<PixelRect> MergeOverlapping(std::vector<PixelRect> rects) {
    // A sweep from the top: the rectangles it crosses share rows, so once merged they share no column, and a map by
    // left edge finds those a new one overlaps. A merge can grow a rectangle upward over one the sweep has passed,
    // so sweeps repeat until one merges nothing.
    // Merged in place, each sweep keeping only the flags of the rectangles it merged away: a sheet of noise has
    // millions of regions.
    for (bool merged = true; merged;) {
        // Another sweep follows only when this one merged something and so removed at least one
        // rectangle, which means the loop must end.
        merged = false;
        std::sort(rects.begin(), rects.end(), ReadingOrder);
        std::vector<bool> alive(rects.size(), true);
        std::map<std::int32_t, std::size_t> crossed;  // left edge -> index
        using Ending = std::pair<std::int64_t, std::size_t>;
        std::priority_queue<Ending, std::vector<Ending>, std::greater<>> endings;
        for (std::size_t index = 0; index < rects.size(); ++index) {
            PixelRect rect = rects[index];
            // Rectangles that end at or above this top edge share no row with it. Those merged
            // away are still queued but must be skipped: their left edge may now be the key of the
            // rectangle that took them in, and erasing it would lose that one.
            while (!endings.empty() && endings.top().first <= rect.Y) {
                const std::size_t gone = endings.top().second;
                endings.pop();
                if (alive[gone]) {
                    crossed.erase(rects[gone].X);
                }
            }
            // Walks left from the first crossed rectangle that begins at or past the right edge.
            // Edges that only meet don't overlap: for columns 10 to 19, one that begins at 20 or
            // has its right edge at 10 stays separate. As crossed rectangles share no column, the
            // first that ends too early ends the walk.
            auto it = crossed.lower_bound(static_cast<std::int32_t>(rect.Right()));
            while (it != crossed.begin()) {
                const auto before = std::prev(it);
                const PixelRect& other = rects[before->second];
                if (other.Right() <= rect.X) {
                    break;
                }
                rect = Joined(rect, other);
                alive[before->second] = false;
                crossed.erase(before);
                merged = true;
            }
            rects[index] = rect;
            // The key is free: a crossed rectangle with the same left edge would have overlapped
            // and been merged above.
            crossed.emplace(rect.X, index);
            endings.emplace(rect.Bottom(), index);
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (alive[i]) {
                // kept never passes i, so the move down overwrites no rectangle that is still to
                // be read.
                rects[kept++] = rects[i];
            }
        }
        rects.resize(kept);
    }
    return rects;
}

}  // namespace clipmill
