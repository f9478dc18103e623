/*
 * Builds projects with the project command and checks what triangulate prints for them, as text
 * and as JSON, and how it reports points that cannot be connected.
 */
#include <gtest/gtest.h>

#include "cli_runner.h"

namespace tweenix {
namespace {

class TriangulateCommand : public testing::CliTest {};

TEST_F(TriangulateCommand, PrintsResultAndTriangles) {
  SavePicture("a.bmp", 100, 50, 1);
  ASSERT_EQ(Cli({"project", "new", "--image1", Path("a.bmp"), "--image2", Path("a.bmp"), "--corners",
                 "-o", Path("p.twx")}),
            0);
  ASSERT_EQ(Cli({"triangulate", Path("p.twx")}), 0) << err_;
  // Each triangle line holds three point numbers counted from 1. The four corners give two
  // triangles that share the diagonal between points 1 and 4.
  EXPECT_EQ(out_, "result 0\npoints 4\ntriangles 2\n1 3 4\n2 4 1\n");
  ASSERT_EQ(Cli({"triangulate", Path("p.twx"), "--json"}), 0);
  EXPECT_EQ(out_, "{\"result\": 0, \"points\": 4, \"triangles\": [[1, 3, 4], [2, 4, 1]]}\n");
}

TEST_F(TriangulateCommand, NamesThePointItCannotConnect) {
  SavePicture("a.bmp", 100, 50, 1);
  // All five points lie on the line y = 0, so no triangle with an area can be formed.
  ASSERT_EQ(Cli({"project", "new", "--image1", Path("a.bmp"), "--image2", Path("a.bmp"), "--point",
                 "0,0,0,0", "--point", "10,0,10,0", "--point", "20,0,20,0", "--point", "30,0,30,0",
                 "--point", "40,0,40,0", "-o", Path("p.twx")}),
            0);
  EXPECT_EQ(Cli({"triangulate", Path("p.twx")}), 1);
  // The result line still goes to standard output on failure, while the reason goes to the error
  // output.
  EXPECT_EQ(out_.substr(0, 9), "result 1\n");
  EXPECT_NE(err_.find("Can't avoid crossing lines at point 1"), std::string::npos) << err_;
}

}  // namespace
}  // namespace tweenix
