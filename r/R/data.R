# The KB04 forms as data sets.

#' The KB04 forms: Form X and Form Y of a 36-item test
#'
#' The item parameters of Kolen and Brennan's (2004, Table 6.5) example: Form X (FROM) and Form Y
#' (TO) of a 36-item test, every third item (3, 6, ..., 36) an anchor, estimated with D = 1.7, at
#' three, two and one parameters; and the book's population 1 on the Form Y scale for the
#' observed-score equating. The same numbers as the files in `system.file("extdata", package =
#' "vordex")` (`kb04-formx-3pl.csv` and so on), as `read.csv()` reads them.
#'
#' @format Data frames of the columns of a `vordex link` item file: `item` (1 to 36) and `a`, `b`,
#'   `c` (3PL), `a`, `b` (2PL) or `b` (1PL); `kb04_pop_book` has the columns `theta` and `weight`.
#' @source Kolen, M. J. and Brennan, R. L. (2004). *Test Equating, Scaling, and Linking* (2nd ed.),
#'   Table 6.5. Springer.
#' @examples
#' head(kb04_formx_3pl)
#' vordex_link(kb04_formx_3pl, kb04_formy_3pl, model = "3pl", anchors = seq(3, 36, by = 3), D = 1.7)
#' @name kb04
#' @aliases kb04_formx_3pl kb04_formy_3pl kb04_formx_2pl kb04_formy_2pl kb04_formx_1pl kb04_formy_1pl
#'   kb04_pop_book
NULL
