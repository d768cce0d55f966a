# as_vordex_items(): item parameters from the forms other R packages keep them in, as the data
# frames of item files the engine reads.

#' Item parameters as the engine reads them, from other packages' objects
#'
#' Turns item parameters into a data frame with the columns of a `vordex link` item file
#' (`item,a,b,c`; `item,a,b1,...,bk` for graded items). [vordex_link()], [vordex_equate()] and
#' [vordex_chain()] call it on the items they are given, so each object below can be given to them
#' directly. Every number is kept as it is (the engine reads the 17 significant digits the package
#' writes), so the results equal the command's on a CSV file of the same numbers, bit for bit.
#'
#' \describe{
#'   \item{data frame}{kept as it is; when it has no `item` column and row names of its own (not
#'     R's automatic numbers), the row names become the `item` column, first.}
#'   \item{matrix}{a numeric matrix with named columns (`a`, `b`, `c`, or `a`, `b1`, ...): as a
#'     data frame, its row names the `item` column. This takes a mirt fit's
#'     `coef(fit, IRTpars = TRUE, simplify = TRUE)$items`: its columns `a`, `b`, `g`, `u` become
#'     `a`, `b`, `c` (`u`, the upper asymptote, must be 1; `c` is left out when every `g` is 0,
#'     and `a` when every slope is 1 with no `c`, the 1PL), and `a`, `b1`, `b2`, ... of graded items
#'     stay as they are. mirt's IRT parameters are on the logistic metric without a scaling
#'     constant: use `D = 1` (the command's default).}
#'   \item{plink `sep.pars`}{the parameter matrix of its `pars` slot: `b`; `a`, `b`; or `a`, `b`,
#'     `c` for dichotomous items (by its number of columns), `a`, `b1`, ... for graded ones (four
#'     columns or more); the
#'     item names from its row names, else 1, 2, ... plink applies its scaling constant in the call
#'     that uses the parameters: give the same `D`.}
#'   \item{plink `irt.pars`}{one data frame per group (the `pars` slot: a list of matrices, or one
#'     matrix for one group), in a list of class `vordex_forms` with `common`, the matrix of the
#'     common items' positions (column 1 in group 1, column 2 in group 2). plink keeps group 1's
#'     scale: [vordex_link()] given the object links group 2 (FROM) onto group 1 (TO) over the
#'     common items.}
#'   \item{equateIRT `modIRT`}{one data frame per form (a list of forms, each with `coefficients`
#'     named `Dscrmn.ITEM`, `Dffclt.ITEM`, `Gussng.ITEM`: a, b, c), in a list of class
#'     `vordex_forms` with `cov`, each form's covariance matrix of its coefficients (its `var`),
#'     named as the coefficients are. equateIRT links the first form onto the second:
#'     [vordex_link()] given the object links form 1 (FROM) onto form 2 (TO) over the items whose
#'     names both hold.}
#' }
#'
#' @param x The items: see Details.
#' @param ... Unused.
#' @return A data frame of items, or for several forms a list of class `vordex_forms`: `items` (a
#'   named list of data frames), `from` and `to` (the forms a link of two carries and keeps), `model`
#'   (the model, where the object says it), and `common` or `cov` as above.
#' @examples
#' # A matrix of the form mirt gives, item names as row names
#' m <- cbind(a = c(1.2, 0.8, 1.5), b = c(-0.5, 0.3, 1.1), g = c(0.2, 0.15, 0.1), u = 1)
#' rownames(m) <- c("Q1", "Q2", "Q3")
#' as_vordex_items(m)
#' @export
as_vordex_items <- function(x, ...) UseMethod("as_vordex_items")

#' @export
as_vordex_items.default <- function(x, ...) {
  stop("items must be a data frame, a matrix, or a plink, equateIRT or mirt object; got an object of class ",
       paste(class(x), collapse = "/"), call. = FALSE)
}

#' @export
as_vordex_items.data.frame <- function(x, ...) {
  if ("item" %in% tolower(names(x)) || .row_names_info(x) < 0L) return(x)
  out <- data.frame(item = utf8_text(rownames(x), "an item name"), stringsAsFactors = FALSE)
  out <- cbind(out, x)
  rownames(out) <- NULL
  out
}

#' @export
as_vordex_items.matrix <- function(x, ...) {
  if (!is.numeric(x) || is.null(colnames(x))) stop("a matrix of items must be numeric with named columns (a, b, ...)", call. = FALSE)
  cols <- colnames(x)
  if (all(c("g", "u") %in% cols)) {
    # mirt's IRT parameters: a, b, g (lower asymptote), u (upper asymptote).
    u <- x[, "u"]
    if (any(!is.na(u) & u != 1)) stop("an upper asymptote u other than 1 (a 4PL item) has no model in vordex", call. = FALSE)
    g <- x[, "g"]
    x <- x[, setdiff(cols, "u"), drop = FALSE]
    colnames(x)[colnames(x) == "g"] <- "c"
    if (all(is.na(g) | g == 0)) {
      x <- x[, colnames(x) != "c", drop = FALSE]
      if ("a" %in% colnames(x) && all(x[, "a"] == 1)) x <- x[, colnames(x) != "a", drop = FALSE]
    }
  }
  items <- if (is.null(rownames(x))) as.character(seq_len(nrow(x))) else rownames(x)
  out <- data.frame(item = utf8_text(items, "an item name"), stringsAsFactors = FALSE)
  for (col in colnames(x)) out[[col]] <- unname(as.double(x[, col]))
  out
}

#' @export
as_vordex_items.sep.pars <- function(x, ...) plink_group(methods::slot(x, "pars"))

#' @export
as_vordex_items.irt.pars <- function(x, ...) {
  pars <- methods::slot(x, "pars")
  groups <- if (is.list(pars)) pars else list(pars)
  items <- lapply(groups, plink_group)
  names(items) <- paste0("group", seq_along(items))
  common <- methods::slot(x, "common")
  if (is.list(common)) common <- if (length(common)) common[[1]] else NULL
  # plink's group 1 is the base: a link of two carries group 2 onto it.
  if (!is.null(common)) common <- unname(as.matrix(common))[, c(2, 1), drop = FALSE]
  structure(list(items = items, from = 2L, to = 1L, model = NULL, common = common), class = "vordex_forms")
}

# One plink group's parameter matrix: dichotomous columns b; a, b; a, b, c by their
# number, graded a, b1, ...
plink_group <- function(pars) {
  pars <- as.matrix(pars)
  k <- ncol(pars)
  cols <- switch(as.character(k), "1" = "b", "2" = c("a", "b"), "3" = c("a", "b", "c"), c("a", paste0("b", seq_len(k - 1L))))
  colnames(pars) <- cols
  as_vordex_items.matrix(pars)
}

#' @export
as_vordex_items.modIRT <- function(x, ...) {
  forms <- unclass(x)
  if (is.null(names(forms))) names(forms) <- paste0("form", seq_along(forms))
  items <- lapply(names(forms), function(f) modirt_form(forms[[f]]$coefficients, f))
  names(items) <- names(forms)
  cov <- lapply(forms, function(f) f$var)
  structure(list(items = items, from = 1L, to = 2L, model = NULL, cov = cov), class = "vordex_forms")
}

# One equateIRT form's coefficients, named Dscrmn.ITEM, Dffclt.ITEM, Gussng.ITEM, as a, b, c.
modirt_form <- function(coefs, form) {
  nm <- names(coefs)
  kinds <- c(a = "Dscrmn", b = "Dffclt", c = "Gussng")
  type <- sub("\\..*$", "", nm)
  if (is.null(nm) || any(!type %in% kinds))
    stop("form ", form, ": equateIRT coefficients are named Dscrmn.ITEM, Dffclt.ITEM or Gussng.ITEM (dichotomous items)", call. = FALSE)
  item <- sub("^[^.]*\\.", "", nm)
  ids <- unique(item[type == "Dffclt"])
  out <- data.frame(item = utf8_text(ids, "an item name"), stringsAsFactors = FALSE)
  for (p in names(kinds)) {
    v <- unname(coefs[type == kinds[[p]]])
    if (!length(v)) next
    names(v) <- item[type == kinds[[p]]]
    if (!setequal(names(v), ids)) stop("form ", form, ": not every item has a ", kinds[[p]], " coefficient", call. = FALSE)
    out[[p]] <- as.double(v[ids])
  }
  out[c("item", intersect(c("a", "b", "c"), names(out)))]
}

#' @export
print.vordex_forms <- function(x, ...) {
  cat(sprintf("%d forms of items: %s; a link of two carries %s onto %s\n", length(x$items),
              paste(names(x$items), collapse = ", "), names(x$items)[x$from], names(x$items)[x$to]))
  invisible(x)
}
