#include <gtest/gtest.h>

#include <cmath>

#include "model/schedules.h"

namespace {

struct SizeCase {
  void (*schedule)(int, int[2], int);
  const char *name;
  int gen, speed, pop0, pop1;
};

// Sizes from the schedules' tables, including the rounding of scaled sizes.
const SizeCase kCases[] = {
    {simplebottle, "simplebottle", 3879, 1, 28948, 28948},
    {simplebottle, "simplebottle", 3880, 1, 28948, 500},
    {simplebottle, "simplebottle", 4079, 1, 28948, 500},
    {simplebottle, "simplebottle", 4080, 1, 28948, 28948},
    {simplebottle, "simplebottle", -50000, 10, 2895, 2895},
    {simplebottle, "simplebottle", 4000, 10, 2895, 50},
    {simplebottle, "simplebottle", 0, 3, 9649, 9649},
    {simplebottle, "simplebottle", 3900, 3, 9649, 167},
    {simplebottle, "simplebottle", 0, 2, 14474, 14474},
    {simplebottle, "simplebottle", 3900, 2, 14474, 250},
    {newgravel, "newgravel", 3000, 1, 28948, 28948},
    {newgravel, "newgravel", 3880, 1, 28948, 3722},
    {newgravel, "newgravel", 5000, 1, 28948, 2064},
    {newgravel, "newgravel", 5001, 1, 28948, 2071},
    {newgravel, "newgravel", 5716, 1, 28948, 32683},
    {newgravel, "newgravel", 5920, 1, 28948, 71800},
    {newgravel, "newgravel", 5921, 1, 28948, 72077},
    {tennessen, "tennessen", 5000, 1, 28948, 2064},
    {tennessen, "tennessen", 5001, 1, 28948, 2070},
    {tennessen, "tennessen", 5715, 1, 28948, 18535},
    {tennessen, "tennessen", 5716, 1, 28948, 18900},
    {tennessen, "tennessen", 5717, 1, 29432, 19272},
    {tennessen, "tennessen", 5920, 1, 855683, 1009451},
};

TEST(Schedules, SizesAtKeyGenerations) {
  for (const SizeCase &c : kCases) {
    int pop[2] = {-1, -1};
    c.schedule(c.gen, pop, c.speed);
    EXPECT_EQ(pop[0], c.pop0) << c.name << " gen " << c.gen << " speed " << c.speed;
    EXPECT_EQ(pop[1], c.pop1) << c.name << " gen " << c.gen << " speed " << c.speed;
  }
}

TEST(Schedules, TennessenKeepsGrowingPopulationZeroAfter5920) {
  int pop[2] = {7, 7};  // whatever the caller left must not matter
  tennessen(5921, pop, 1);
  EXPECT_GT(pop[0], 855683);
  EXPECT_EQ(pop[0], static_cast<int>(std::trunc(std::exp(0.0166 * 205) * 28948.0)));
}

TEST(Schedules, LargeSpeedUpRoundsTheBottleneckToZero) {
  int pop[2];
  simplebottle(4000, pop, 1001);
  EXPECT_EQ(pop[1], 0);
  simplebottle(4000, pop, 1000);
  EXPECT_EQ(pop[1], 1);  // 0.5 rounds up
}

}  // namespace
