# The package's help page and its link to the compiled engine.

#' vordex: linking item response theory parameters onto a common scale
#'
#' The `vordex link` command of the vordex program as R functions, on the same C++ engine compiled
#' into the package: [vordex_link()] runs the command in this R session and returns its results
#' as data frames. The KB04 forms (Kolen & Brennan, 2004, Table 6.5: Form X and Form Y of a 36-item
#' test, every third item an anchor) are bundled for the examples:
#' `system.file("extdata", "kb04-formx-3pl.csv", package = "vordex")` and `kb04-formy-3pl.csv`,
#' with the `2pl` and `1pl` files of the same forms.
#'
#' @keywords internal
#' @useDynLib vordex, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
