# Items from other packages' objects (built here by hand as those packages document them): the
# same numbers as the command gives on CSV files of the same items, bit for bit.

# Items as a CSV file written here, every number at 17 significant digits.
csv_file <- function(items, path) {
  cells <- lapply(items, function(v) if (is.double(v)) sprintf("%.17g", v) else as.character(v))
  writeLines(c(paste(names(items), collapse = ","), do.call(paste, c(cells, sep = ","))), path)
  path
}

# The KB04 forms with item names of their own: the anchors C3, C6, ... in both, the others X1, Y1...
named_form <- function(form) {
  f <- kb04_frame(form)
  f$item <- ifelse(f$item %in% kb04_anchors, paste0("C", f$item), paste0(toupper(form), f$item))
  f
}

# The command's results on two CSV files, with its options.
cli_results <- function(from, to, ...) {
  dir <- tempfile("items-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  files <- c(csv_file(from, file.path(dir, "from.csv")), csv_file(to, file.path(dir, "to.csv")))
  cli <- run_binary(c(files, "--model", "3pl", ..., "--json", "-"))
  expect_equal(cli$status, 0)
  vordex:::parse_link_json(cli$out)$results
}

test_that("a mirt coefficient matrix: a, b, g, u with the item names, as a, b, c", {
  x <- named_form("x")
  y <- named_form("y")
  as_mirt <- function(f) {
    m <- cbind(a = f$a, b = f$b, g = f$c, u = 1)
    rownames(m) <- f$item
    m
  }
  items <- as_vordex_items(as_mirt(x))
  expect_identical(items, data.frame(item = x$item, a = x$a, b = x$b, c = x$c))
  res <- vordex_link(as_mirt(x), as_mirt(y), model = "3pl")  # the anchors by their names
  expect_identical(res$results, cli_results(x, y))
  expect_identical(nrow(res$anchors), length(kb04_anchors))
  expect_identical(res$items$item, x$item)
  # 2PL (every g 0) and 1PL (every slope 1, too) drop the columns they do not have.
  two <- as_mirt(x)
  two[, "g"] <- 0
  expect_identical(names(as_vordex_items(two)), c("item", "a", "b"))
  two[, "a"] <- 1
  expect_identical(names(as_vordex_items(two)), c("item", "b"))
  four <- as_mirt(x)
  four[1, "u"] <- 0.98
  expect_error(as_vordex_items(four), "upper asymptote u other than 1", fixed = TRUE)
  expect_error(vordex_link(four, as_mirt(y), model = "3pl"), "from must be the name of an item file or items", fixed = TRUE)
})

test_that("a matrix or data frame with row names keeps them as the item names", {
  x <- named_form("x")
  frame <- data.frame(a = x$a, b = x$b, c = x$c, row.names = x$item)
  expect_identical(as_vordex_items(frame), data.frame(item = x$item, a = x$a, b = x$b, c = x$c))
  expect_identical(as_vordex_items(as.matrix(frame)), as_vordex_items(frame))
  expect_identical(as_vordex_items(kb04_formx_3pl), kb04_formx_3pl)  # an item column, automatic row names
  y <- named_form("y")
  res <- vordex_link(frame, data.frame(a = y$a, b = y$b, c = y$c, row.names = y$item), model = "3pl", methods = "hb")
  expect_identical(res$results, cli_results(x, y, "--method", "hb"))
})

test_that("a plink irt.pars object: group 2 linked onto group 1 over the common items", {
  if (!methods::isClass("irt.pars")) {
    methods::setClass("poly.mod", methods::representation(model = "character", items = "list"), where = globalenv())
    methods::setClass("irt.pars", methods::representation(pars = "ANY", cat = "ANY", poly.mod = "ANY", common = "ANY",
                                                          location = "ANY", groups = "numeric", dimensions = "numeric"),
                      where = globalenv())
    methods::setClass("sep.pars", methods::representation(pars = "ANY", cat = "ANY", poly.mod = "ANY", location = "ANY",
                                                          loc.out = "ANY", dimensions = "numeric", n = "numeric"),
                      where = globalenv())
  }
  x <- kb04_frame("x")
  y <- kb04_frame("y")[36:1, ]  # Form Y in reverse: its anchors at other positions than Form X's
  pars <- function(f) unname(cbind(f$a, f$b, f$c))
  # The common items by position: column 1 in group 1 (Form Y, the base), column 2 in group 2 (Form X).
  common <- cbind(37 - kb04_anchors, kb04_anchors)
  mod <- methods::new("poly.mod", model = "drm", items = list(drm = 1:36))
  irt <- methods::new("irt.pars", pars = list(pars(y), pars(x)), cat = list(rep(2, 36), rep(2, 36)),
                      poly.mod = list(mod, mod), common = common, location = c(FALSE, FALSE), groups = 2, dimensions = 1)
  forms <- as_vordex_items(irt)
  expect_s3_class(forms, "vordex_forms")
  expect_identical(forms$items$group2, data.frame(item = as.character(1:36), a = x$a, b = x$b, c = x$c))
  res <- vordex_link(irt, model = "3pl", methods = c("ms", "sl"))
  y$item <- 1:36  # plink's items have no names: numbered as the conversion numbers them
  expect_identical(res$results, cli_results(x, y, "--anchors", paste(kb04_anchors, collapse = ","),
                                            "--to-anchors", paste(37 - kb04_anchors, collapse = ","), "--method", "ms,sl"))
  sep <- methods::new("sep.pars", pars = pars(x), cat = rep(2, 36), poly.mod = mod, location = FALSE, loc.out = FALSE,
                      dimensions = 1, n = c(36, 36, 0))
  expect_identical(as_vordex_items(sep), forms$items$group2)
  graded <- methods::new("sep.pars", pars = cbind(c(1.2, 0.8), c(-1, -0.5), c(0, 0.4), c(1, 1.3)), cat = c(4, 4),
                         poly.mod = mod, location = FALSE, loc.out = FALSE, dimensions = 1, n = c(2, 0, 2))
  expect_identical(names(as_vordex_items(graded)), c("item", "a", "b1", "b2", "b3"))
})

test_that("an equateIRT modIRT object: form 1 linked onto form 2 over the items both name", {
  x <- named_form("x")
  y <- named_form("y")
  coefs <- function(f) stats::setNames(c(f$c, f$b, f$a), c(paste0("Gussng.", f$item), paste0("Dffclt.", f$item),
                                                          paste0("Dscrmn.", f$item)))
  form <- function(f) {
    co <- coefs(f)
    list(coefficients = co, var = matrix(0.01 * diag(length(co)), length(co), dimnames = list(names(co), names(co))), itmp = 3)
  }
  mod <- structure(list(T1 = form(x), T2 = form(y)), class = "modIRT")
  forms <- as_vordex_items(mod)
  expect_identical(forms$items$T1, data.frame(item = x$item, a = x$a, b = x$b, c = x$c))
  expect_identical(dimnames(forms$cov$T2)[[1]][1], "Gussng.Y1")
  res <- vordex_link(mod, model = "3pl")
  expect_identical(res$results, cli_results(x, y))
  expect_identical(res$anchors$from, paste0("C", kb04_anchors))
  broken <- mod
  broken$T1$coefficients <- broken$T1$coefficients[-1]
  expect_error(as_vordex_items(broken), "form T1: not every item has a Gussng coefficient", fixed = TRUE)
})
