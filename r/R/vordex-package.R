# The package's help page and its link to the compiled engine.

#' vordex: linking item response theory parameters onto a common scale
#'
#' The `vordex link`, `vordex equate` and `vordex chain` commands of the vordex program as R
#' functions, on the same C++ engine compiled into the package: [vordex_link()] links two tests,
#' [vordex_equate()] equates their scores (true-score and observed-score), [vordex_chain()] links
#' many forms onto one base; each runs its command in this R session and returns its results as data
#' frames and objects that `coef()`, `summary()`, `as.data.frame()` and `plot()` know
#' ([vordex-results]). Items come as files, data frames, or other packages' objects
#' ([as_vordex_items()]). `vignette("vordex")` goes from a fit to a link, a chain and a conversion
#' table. The KB04 forms (Kolen & Brennan, 2004, Table 6.5: Form X and Form Y of a 36-item test,
#' every third item an anchor) are bundled as data sets ([kb04]) and as files:
#' `system.file("extdata", "kb04-formx-3pl.csv", package = "vordex")` and `kb04-formy-3pl.csv`,
#' with the `2pl` and `1pl` files of the same forms, the book's population 1 on the Form Y scale
#' (`kb04-pop-book.csv`, `theta,weight`) and a chain of three 3PL forms X, Y, Z with its plan
#' (`triangle/plan.csv`).
#'
#' @keywords internal
#' @useDynLib vordex, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom stats coef vcov
"_PACKAGE"
