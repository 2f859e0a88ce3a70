#include "utils/no_destructor.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

struct Counted {
  Counted(int& destroyed, std::string name) : destroyed(destroyed), name(std::move(name)) {}
  ~Counted() { ++destroyed; }
  int& destroyed;
  std::string name;
};

TEST(NoDestructor, BuildsInPlaceWithItsArgumentsAndNeverDestroys) {
  int destroyed = 0;
  {
    NoDestructor<Counted> held(destroyed, "app");
    EXPECT_EQ(held->name, "app");
    EXPECT_EQ(&*held, held.get());
    held->name = "changed";
    EXPECT_EQ((*held).name, "changed");
  }
  EXPECT_EQ(destroyed, 0) << "the holder went out of scope without destroying its object";
}

}  // namespace
}  // namespace orvane
