# Runs the package's tests (R CMD check, and make test through tools/r-test.sh).
library(testthat)
library(vordex)
test_check("vordex")
