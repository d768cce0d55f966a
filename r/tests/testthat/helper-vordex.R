# What the tests share: the bundled forms, and the built vordex binary to compare with.

kb04 <- function(form, n = 3) system.file("extdata", sprintf("kb04-form%s-%dpl.csv", form, n), package = "vordex")
kb04_frame <- function(form, n = 3) utils::read.csv(kb04(form, n))
kb04_anchors <- seq(3, 36, by = 3)
kb04_pop <- function() system.file("extdata", "kb04-pop-book.csv", package = "vordex")

# The vordex binary named by VORDEX_BINARY (make test sets it); the comparisons skip without it.
vordex_binary <- function() {
  bin <- Sys.getenv("VORDEX_BINARY")
  if (!nzchar(bin) || !file.exists(bin)) testthat::skip("VORDEX_BINARY does not name the built vordex")
  bin
}

# The repository the binary was built from (its test data beside the bundled forms).
vordex_repo <- function() {
  dir <- dirname(vordex_binary())
  while (!file.exists(file.path(dir, "tools", "r-sources.sh"))) {
    if (dirname(dir) == dir) testthat::skip("the repository of VORDEX_BINARY is not found above it")
    dir <- dirname(dir)
  }
  dir
}

# Runs `vordex COMMAND ARGS` as a process: its exit status, standard output and standard error.
run_binary <- function(args, command = "link") {
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(out, err)))
  status <- system2(vordex_binary(), c(command, shQuote(args)), stdout = out, stderr = err)
  read <- function(f) paste(readLines(f, warn = FALSE), collapse = "\n")
  list(status = status, out = read(out), err = read(err))
}

# The results table of vordex_link(), to compare with the command's.
plain <- function(res) res$results

# A result without what the command's JSON document does not hold (the items, from the --out file
# or folder; the inputs, the package's own record; the printed table).
as_document <- function(res) {
  res$items <- NULL
  res$inputs <- NULL
  attr(res, "table") <- NULL
  res
}

# A data frame with R's automatic row names, as the tables of as.data.frame() come.
tidy_frame <- function(d) {
  rownames(d) <- NULL
  d
}
