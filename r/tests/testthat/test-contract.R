# The commands' CSV files as R reads them: booleans are logical columns, counts integers, lists text.

test_that("read.csv gives logical booleans, integer counts and real scores in every command's CSV", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  link_csv <- file.path(dir, "link.csv")
  equate_csv <- file.path(dir, "equate.csv")
  anchors <- "3,6,9,12,15,18,21,24,27,30,33,36"
  expect_equal(run_binary(c(kb04("x"), kb04("y"), "--model", "3pl", "--anchors", anchors, "--se", "jackknife",
                            "--csv", link_csv))$status, 0)
  expect_equal(run_binary(c(kb04("x"), kb04("y"), "--model", "3pl", "--anchors", anchors, "--csv", equate_csv),
                          "equate")$status, 0)
  link <- utils::read.csv(link_csv)
  for (col in c("symmetric", "converged")) expect_type(link[[col]], "logical")
  expect_type(link$replicates, "integer")
  expect_type(link$anchors_used, "character")
  equate <- utils::read.csv(equate_csv)
  expect_type(equate$converged, "logical")
  expect_type(equate$score, "double")
})
