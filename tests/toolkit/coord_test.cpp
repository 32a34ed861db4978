// Coord: addition, drawing a widget shifted by a coordinate (also through nested
// containers), and resize events made from a size.
#include "toolkit/coord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/widget.h"

namespace kelpo::toolkit {
namespace {

// Paints its mark at its top-left cell and remembers where it was asked to draw.
class Mark : public WidgetBase {
 public:
  explicit Mark(char32_t m) : mark(m) { Init("mark", CellStyle()); }
  void Draw(Terminal& t) override {
    drawnAt.push_back(GetPos());
    t.SetContent(x, y, mark, {}, style);
  }
  char32_t mark;
  std::vector<Coord> drawnAt;
};

// A minimal container that draws its children offset by its own position.
class Box : public WidgetBase {
 public:
  Box() { Init("box", CellStyle()); }
  void Draw(Terminal& t) override {
    for (const auto& c : children) Coord{x, y}.DrawOffset(*c, t);
  }
  std::vector<WidgetPtr> children;
};

TEST(CoordTest, AddIsComponentWise) {
  EXPECT_EQ((Coord{2, 3}.Add({10, 5})), (Coord{12, 8}));
  EXPECT_EQ((Coord{2, 3}.Add({-4, 0})), (Coord{-2, 3}));
  EXPECT_EQ((Coord{}.Add({})), (Coord{0, 0}));
}

TEST(CoordTest, DrawOffsetShiftsForTheDrawOnly) {
  SimulationTerminal t(20, 12);
  Mark m(U'M');
  m.SetPos({2, 3});
  Coord{10, 5}.DrawOffset(m, t);
  EXPECT_EQ(t.Cell(12, 8).ch, U'M');
  EXPECT_EQ(t.Cell(2, 3).ch, U' ');
  ASSERT_EQ(m.drawnAt.size(), 1u);
  EXPECT_EQ(m.drawnAt[0], (Coord{12, 8}));
  EXPECT_EQ(m.GetPos(), (Coord{2, 3}));
}

TEST(CoordTest, NestedContainersComposeOffsets) {
  SimulationTerminal t(30, 20);
  auto mark = std::make_shared<Mark>(U'M');
  mark->SetPos({1, 1});
  auto inner = std::make_shared<Box>();
  inner->SetPos({4, 0});
  inner->children.push_back(mark);
  Box outer;
  outer.children.push_back(inner);
  Coord{10, 10}.DrawOffset(outer, t);
  EXPECT_EQ(t.Cell(15, 11).ch, U'M');
  EXPECT_EQ(mark->GetPos(), (Coord{1, 1}));
  EXPECT_EQ(inner->GetPos(), (Coord{4, 0}));
  EXPECT_EQ(outer.GetPos(), (Coord{0, 0}));
}

TEST(CoordTest, ResizeEventCarriesWidthAndHeightStampedNow) {
  const auto before = Clock::now();
  const ResizeEvent ev = Coord{7, 3}.ResizeEvent();
  EXPECT_EQ(ev.Width(), 7);
  EXPECT_EQ(ev.Height(), 3);
  EXPECT_GE(ev.when, before);
  EXPECT_LE(ev.when, Clock::now());
}

}  // namespace
}  // namespace kelpo::toolkit
