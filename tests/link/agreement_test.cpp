// Agreement of every method and direction with reference values computed apart from vordex
// (tools/link_reference.py) on real published item parameters and the graded example.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "link/request.h"

namespace vordex::link {
namespace {

// One expected result: the coefficients and criterion for one linking solved by one method in one
// direction. The members are filled by position in the table below, so reordering them would
// silently misplace A, K and criterion, which share a type. The first three members together act
// as the key by which the test pairs a row with a solved result, so no two rows may share all
// three.
struct Reference {
  // Must be spelled exactly like a key of kLinkings. Rows are reached only through that map, so a
  // new linking needs its options there and its expected values here.
  const char* linking;
  // Compared with what method_code returns, hence upper case here, while the method option in
  // kLinkings takes lower-case names such as mm,hb.
  const char* method;
  // Tells apart the two rows that HB and SL have within a linking. MM, MS and MGM appear only with
  // false.
  bool symmetric;
  // The criterion belongs to the row's own direction: for kb04-3pl, HB has 0.299 one way and 0.605
  // when symmetric, so the two values cannot stand in for each other. MM, MS and MGM rows carry 0,
  // which the test does not compare.
  double A, K, criterion;
};

// Printed by tools/link_reference.py.
const Reference kReferences[] = {
    {"kb04-3pl", "MM", false, 1.217265718547, -0.557155736071, 0.000000000000e+00},
    {"kb04-3pl", "MS", false, 1.168891002279, -0.515542595769, 0.000000000000e+00},
    {"kb04-3pl", "HB", false, 1.112160780399, -0.465711443421, 2.991672714320e-01},
    {"kb04-3pl", "SL", false, 1.119249434317, -0.485578072925, 3.219402584977e-01},
    {"kb04-3pl", "HB", true, 1.106640564811, -0.457364911824, 6.053615505999e-01},
    {"kb04-3pl", "SL", true, 1.114707066578, -0.479147477588, 7.001667218323e-01},
    {"kb04-3pl", "MGM", false, 1.159649578111, -0.507592891664, 0.000000000000e+00},
    {"kb04-3pl-gauss-hermite", "HB", false, 1.101069323015, -0.515769779946, 7.563249209989e-03},
    {"kb04-3pl-gauss-hermite", "SL", false, 1.123856937748, -0.532352094582, 2.741922563323e-03},
    {"kb04-3pl-gauss-hermite", "HB", true, 1.088231198646, -0.504617532516, 1.472207591746e-02},
    {"kb04-3pl-gauss-hermite", "SL", true, 1.109528493739, -0.519900059210, 6.232639236427e-03},
    {"kb04-3pl-gauss-hermite-15", "HB", false, 1.100796504928, -0.515604247494, 7.557088379950e-03},
    {"kb04-3pl-gauss-hermite-15", "SL", false, 1.123815428894, -0.532327936361, 2.737519339485e-03},
    {"kb04-3pl-gauss-hermite-15", "HB", true, 1.088103704958, -0.504573110596, 1.472596318330e-02},
    {"kb04-3pl-gauss-hermite-15", "SL", true, 1.109514074609, -0.519901292590, 6.241650582528e-03},
    {"kb04-3pl-plink", "MM", false, 1.217265718547, -0.557155736071, 0.000000000000e+00},
    {"kb04-3pl-plink", "MS", false, 1.168891002279, -0.515542595769, 0.000000000000e+00},
    {"kb04-3pl-plink", "HB", false, 1.112133338471, -0.465666632034, 2.918601091833e-01},
    {"kb04-3pl-plink", "SL", false, 1.119230696106, -0.485545095297, 3.141640808396e-01},
    {"kb04-3pl-plink", "HB", true, 1.106620259001, -0.457325809954, 5.905846622011e-01},
    {"kb04-3pl-plink", "SL", true, 1.114693348601, -0.479120369897, 6.832063202884e-01},
    {"est2pl-equateirt", "MM", false, 1.036305501163, 0.491398716623, 0.000000000000e+00},
    {"est2pl-equateirt", "MS", false, 0.995647779723, 0.489954391727, 0.000000000000e+00},
    {"est2pl-equateirt", "HB", false, 1.025643697068, 0.488663350423, 1.408350604425e-03},
    {"est2pl-equateirt", "SL", false, 1.031589774449, 0.487509992487, 1.789327413200e-05},
    {"est2pl-equateirt", "MGM", false, 1.037822962871, 0.491452622933, 0.000000000000e+00},
    {"est2pl-equateirt", "HB", true, 1.027506960176, 0.489043740391, 2.915064893710e-03},
    {"est2pl-equateirt", "SL", true, 1.032245580818, 0.487667592481, 4.842817244683e-05},
    {"kb04-2pl", "MM", false, 1.217265718547, -0.557155736071, 0.000000000000e+00},
    {"kb04-2pl", "MS", false, 1.168891002279, -0.515542595769, 0.000000000000e+00},
    {"kb04-2pl", "HB", false, 1.141683888995, -0.530308446230, 6.313007458775e-01},
    {"kb04-2pl", "SL", false, 1.144474024148, -0.526407665561, 3.040179539544e-01},
    {"kb04-2pl", "HB", true, 1.142809375173, -0.529394438438, 1.220145939046e+00},
    {"kb04-2pl", "SL", true, 1.141510333843, -0.522174516468, 6.285109238696e-01},
    {"kb04-1pl", "MM", false, 1.000000000000, -0.370258333333, 0.000000000000e+00},
    {"kb04-1pl", "MGM", false, 1.000000000000, -0.370258333333, 0.000000000000e+00},
    {"kb04-1pl", "MS", false, 1.000000000000, -0.370258333333, 0.000000000000e+00},
    {"kb04-1pl", "HB", false, 1.000000000000, -0.373380960022, 6.228980409698e-01},
    {"kb04-1pl", "SL", false, 1.000000000000, -0.378930892295, 5.902918023456e-01},
    {"kb04-1pl", "HB", true, 1.000000000000, -0.376074862669, 1.229218367685e+00},
    {"kb04-1pl", "SL", true, 1.000000000000, -0.379752789354, 1.158154036634e+00},
    {"kb04-3pl-normal", "MM", false, 1.217265718547, -0.557155736071, 0.000000000000e+00},
    {"kb04-3pl-normal", "MS", false, 1.168891002279, -0.515542595769, 0.000000000000e+00},
    {"kb04-3pl-normal", "HB", false, 1.092924396312, -0.457519715451, 3.786982367826e-01},
    {"kb04-3pl-normal", "SL", false, 1.101540614480, -0.476512423006, 3.943284203085e-01},
    {"kb04-3pl-normal", "HB", true, 1.091039026319, -0.453398206925, 7.772826328441e-01},
    {"kb04-3pl-normal", "SL", true, 1.099923257368, -0.474294416190, 8.129016371700e-01},
    {"kb04-3pl-D1.7", "MM", false, 1.217265718547, -0.557155736071, 0.000000000000e+00},
    {"kb04-3pl-D1.7", "MS", false, 1.168891002279, -0.515542595769, 0.000000000000e+00},
    {"kb04-3pl-D1.7", "HB", false, 1.092941185218, -0.457513879949, 3.783819950657e-01},
    {"kb04-3pl-D1.7", "SL", false, 1.101560756378, -0.476512774240, 3.942249628589e-01},
    {"kb04-3pl-D1.7", "HB", true, 1.091048094119, -0.453383069849, 7.766268175920e-01},
    {"kb04-3pl-D1.7", "SL", true, 1.099938120091, -0.474287879238, 8.127490641974e-01},
    {"kb04-3pl-fromD", "MM", false, 2.069351721530, -1.290141417987, 0.000000000000e+00},
    {"kb04-3pl-fromD", "HB", false, 1.394492822974, -0.758348754408, 1.994191657695e+00},
    {"kb04-3pl-fromD", "SL", false, 1.575615602658, -0.903631563393, 5.159257976960e-01},
    {"kb04-3pl-fromD", "HB", true, 1.424499302348, -0.785481200925, 3.541850533662e+00},
    {"kb04-3pl-fromD", "SL", true, 1.573537919265, -0.898556061423, 9.636281812877e-01},
    {"kb04-3pl-normal-weights", "HB", false, 1.101014779496, -0.515805774721, 7.561091018837e-03},
    {"kb04-3pl-normal-weights", "SL", false, 1.123879744814, -0.532422701447, 2.715444765109e-03},
    {"kb04-3pl-normal-weights", "HB", true, 1.088067428643, -0.504618696239, 1.471392701668e-02},
    {"kb04-3pl-normal-weights", "SL", true, 1.109460931954, -0.519922107644, 6.175455717755e-03},
    {"tk07", "MM", false, 1.047537997674, 0.501469017800, 0.000000000000e+00},
    {"tk07", "MS", false, 1.009823451410, 0.485654554260, 0.000000000000e+00},
    {"tk07", "HB", false, 1.029117096558, 0.506458469701, 3.599489649317e-01},
    {"tk07", "SL", false, 1.028390136754, 0.514838182534, 8.357180502563e-02},
    {"tk07", "HB", true, 1.023128431025, 0.506578676522, 6.545785892837e-01},
    {"tk07", "SL", true, 1.028442869221, 0.514884351225, 1.541598041466e-01},
    {"est2pl", "MM", false, 1.036305501163, 0.491398716623, 0.000000000000e+00},
    {"est2pl", "MS", false, 0.995647779723, 0.489954391727, 0.000000000000e+00},
    {"est2pl", "HB", false, 1.030458738573, 0.491735246743, 3.476240298426e-02},
    {"est2pl", "SL", false, 1.034108297879, 0.488752784776, 1.454427632791e-03},
    {"est2pl", "HB", true, 1.031419756187, 0.491798657546, 6.862530807132e-02},
    {"est2pl", "SL", true, 1.034140634827, 0.488760505147, 2.933937879801e-03},
    {"act-nominal", "MM", false, 1.052344304350, 0.094454530307, 0.000000000000e+00},
    {"act-nominal", "HB", false, 1.067019029555, 0.001091215488, 8.548704414713e+00},
    {"act-nominal", "HB", true, 1.030615028111, 0.004790365103, 1.812437033325e+01},
    {"nominal-pairs", "MM", false, 1.076376193378, 0.175480454477, 0.000000000000e+00},
    {"nominal-pairs", "HB", false, 1.076047092177, 0.174606739864, 4.553674803760e-04},
    {"nominal-pairs", "HB", true, 1.076027908358, 0.174594914857, 9.218437251483e-04},
    {"graded", "MM", false, 1.300000370471, -0.400000382980, 0.000000000000e+00},
    {"graded", "MS", false, 1.300001070766, -0.400000287799, 0.000000000000e+00},
    {"graded", "HB", false, 1.300000300477, -0.399999794731, 4.984462629318e-10},
    {"graded", "SL", false, 1.300000527622, -0.400000583581, 5.117207570262e-11},
    {"graded", "HB", true, 1.300000342576, -0.399999798008, 8.874479402268e-10},
    {"graded", "SL", true, 1.300000535421, -0.400000583103, 9.347602699806e-11},
    {"graded", "MGM", false, 1.300000492115, -0.400000366447, 0.000000000000e+00},
};

// The command-line options of each linking (as a manifest row would give them).
const std::map<std::string, std::map<std::string, std::string>> kLinkings = {
    {"kb04-3pl", {{"from", "kb04-3pl/from.csv"}, {"to", "kb04-3pl/to.csv"}, {"model", "3pl"},
                  {"anchors", "3,6,9,12,15,18,21,24,27,30,33,36"}, {"method", "mm,ms,hb,sl,mgm"}}},
    {"kb04-3pl-gauss-hermite", {{"from", "kb04-3pl/from.csv"}, {"to", "kb04-3pl/to.csv"}, {"model", "3pl"},
                                {"anchors", "3,6,9,12,15,18,21,24,27,30,33,36"}, {"weights", "gauss-hermite"},
                                {"method", "hb,sl"}}},
    {"kb04-3pl-gauss-hermite-15", {{"from", "kb04-3pl/from.csv"}, {"to", "kb04-3pl/to.csv"}, {"model", "3pl"},
                                   {"anchors", "3,6,9,12,15,18,21,24,27,30,33,36"}, {"weights", "gauss-hermite"},
                                   {"points", "15"}, {"method", "hb,sl"}}},
    {"kb04-3pl-plink", {{"from", "kb04-3pl/from.csv"}, {"to", "kb04-3pl/to.csv"}, {"model", "3pl"},
                        {"anchors", "3,6,9,12,15,18,21,24,27,30,33,36"}, {"compat", "plink"}}},
    {"est2pl-equateirt", {{"from", "est2pl/from.csv"}, {"to", "est2pl/to.csv"}, {"model", "2pl"}, {"anchors", "1-10"},
                          {"to-anchors", "11-20"}, {"compat", "equateirt"}, {"method", "mm,ms,hb,sl,mgm"}}},
    {"kb04-2pl", {{"from", "kb04-2pl/from.csv"}, {"to", "kb04-2pl/to.csv"}, {"model", "2pl"},
                  {"anchors", "3,6,9,12,15,18,21,24,27,30,33,36"}}},
    {"kb04-1pl", {{"from", "kb04-1pl/from.csv"}, {"to", "kb04-1pl/to.csv"}, {"model", "1pl"},
                  {"anchors", "3,6,9,12,15,18,21,24,27,30,33,36"}, {"method", "mm,ms,hb,sl,mgm"}}},
    {"kb04-3pl-normal", {{"from", "kb04-3pl/from.csv"}, {"to", "kb04-3pl/to.csv"}, {"model", "3pl"},
                         {"anchors", "3,6,9,12,15,18,21,24,27,30,33,36"}, {"from-metric", "normal"},
                         {"to-metric", "normal"}}},
    {"kb04-3pl-D1.7", {{"from", "kb04-3pl/from.csv"}, {"to", "kb04-3pl/to.csv"}, {"model", "3pl"},
                       {"anchors", "3,6,9,12,15,18,21,24,27,30,33,36"}, {"D", "1.7"}}},
    {"kb04-3pl-fromD", {{"from", "kb04-3pl/from.csv"}, {"to", "kb04-3pl/to.csv"}, {"model", "3pl"},
                        {"anchors", "3,6,9,12,15,18,21,24,27,30,33,36"}, {"from-D", "1.7"}, {"method", "mm,hb,sl"}}},
    {"kb04-3pl-normal-weights", {{"from", "kb04-3pl/from.csv"}, {"to", "kb04-3pl/to.csv"}, {"model", "3pl"},
                                 {"anchors", "3,6,9,12,15,18,21,24,27,30,33,36"}, {"weights", "normal"},
                                 {"points", "31"}, {"range", "-3:3"}, {"method", "hb,sl"}}},
    {"tk07", {{"from", "tk07/from.csv"}, {"to", "tk07/to.csv"}, {"model", "3pl"}, {"anchors", "1-13"},
              {"to-anchors", "14-26"}, {"from-metric", "normal"}, {"to-metric", "normal"}}},
    {"est2pl", {{"from", "est2pl/from.csv"}, {"to", "est2pl/to.csv"}, {"model", "2pl"}, {"anchors", "1-10"},
                {"to-anchors", "11-20"}}},
    {"act-nominal", {{"from", "act-nominal/from.csv"}, {"to", "act-nominal/to.csv"}, {"model", "nominal"},
                     {"anchors", "1-30"}}},
    {"nominal-pairs", {{"from", "nominal-pairs/from.csv"}, {"to", "nominal-pairs/to.csv"}, {"model", "nominal"},
                       {"anchors", "1-15"}, {"to-anchors", "3,5,2,1,4,6,7,11,15,8,13,10,9,12,14"}}},
    {"graded", {{"from", "graded/from.csv"}, {"to", "graded/to.csv"}, {"model", "graded"}, {"anchors", "1-10"},
                {"points", "15"}, {"method", "mm,ms,hb,sl,mgm"}}},
};

// Runs every linking through the same path as a request: options are set, the item files loaded,
// the problem solved once for all its methods, and each reference row then looked up among the
// results. The check goes both ways. A row without a result fails at the null check, and a result
// without a row shows up in the count at the end. The coefficients are held to an absolute
// tolerance and the criterion to a nearly relative one.
TEST(LinkAgreement, EveryMethodAndDirectionMatchesTheReference) {
  for (const auto& [name, options] : kLinkings) {
    // Adds the linking's name to any failure reported in this pass of the loop; without it a
    // failed comparison would not say which data set it came from.
    SCOPED_TRACE(name);
    Request req;
    // The inner map is walked in key order, not in the order written above: for tk07, anchors is
    // set first, then from, from-metric, model and the to options. An option therefore must not
    // rely on another having been set before it. Options left out, such as method for tk07, keep
    // whatever default the request has.
    for (const auto& [option, value] : options) set_option(req, option, value);
    // Adds the symmetric solutions to the one-directional ones instead of replacing them, which is
    // why the table has both. For kb04-3pl the five methods give seven results: one each for MM,
    // MS and MGM, and two each for HB and SL.
    set_option(req, "symmetric", "true");
    // The from and to names in kLinkings are relative to this data directory. Building the path
    // from the source directory keeps the test independent of where it is started.
    Problem pb = load(req, std::string(VORDEX_SOURCE_DIR) + "/tests/link/data");
    // The pointers taken below refer to elements of this vector, so it must stay unchanged while
    // the rows are compared.
    std::vector<MethodResult> results = solve(pb);
    int compared = 0;
    // The whole table is scanned for each linking, so the rows of one linking need not stand
    // together or follow the order of the results.
    for (const Reference& ref : kReferences) {
      if (ref.linking != name) continue;
      // Nested inside the linking's trace, so a failure names linking, method and direction. It
      // comes after the filter, so that only rows of this linking are traced.
      SCOPED_TRACE(std::string(ref.method) + (ref.symmetric ? " symmetric" : ""));
      const MethodResult* found = nullptr;
      // Method and direction must both agree. Matching on the method alone would let the symmetric
      // HB result be checked against the one-directional row.
      for (const MethodResult& r : results)
        if (method_code(r.method) == ref.method && r.symmetric == ref.symmetric) found = &r;
      // Must be an assertion that stops, because the next lines dereference the pointer. Stopping
      // returns from the whole test, so linkings later in the map are then not checked.
      ASSERT_NE(found, nullptr);
      // Expected of the moment methods too, not only of those that minimize a criterion.
      EXPECT_TRUE(found->converged);
      // An absolute tolerance suits A, whose reference values lie between about 0.99 and 2.07. The
      // table's twelve decimals are far finer than 1e-6, so rounding in the printed values plays
      // no part.
      EXPECT_NEAR(found->A, ref.A, 1e-6);
      // K can lie close to 0, where an absolute tolerance is looser in relative terms: for
      // act-nominal HB, K is 0.00109 and 1e-6 is about a thousandth of it.
      EXPECT_NEAR(found->K, ref.K, 1e-6);
      if (!is_moment(found->method)) {
        // The relative part follows the size of the criterion, which runs from about 18 down to
        // 5e-11. For the symmetric act-nominal HB row, 18.12 allows a difference of 1.8e-8. For
        // the graded SL row, 5.1e-11 would allow only 5e-20, so the added 1e-15 sets the limit
        // there.
        EXPECT_NEAR(found->criterion, ref.criterion, 1e-9 * ref.criterion + 1e-15);
      }
      // Reached only by rows of this linking that found their result.
      ++compared;
    }
    // The loop above starts from the reference rows and cannot notice a result that has none.
    // Equal counts close that gap: if a linking gained a method without new rows, the results
    // would outnumber the rows compared. The cast avoids comparing signed with unsigned.
    EXPECT_EQ(compared, int(results.size())) << "every result has a reference value";
  }
}

}  // namespace
}  // namespace vordex::link
