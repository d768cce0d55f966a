# vordex_cov(): the covariance of a form's item parameters for the delta method's standard errors,
# from a labelled matrix, a mirt fit's vcov() or an equateIRT form, and the files the commands read.

#' The covariance of a form's item parameters, for the delta method's standard errors
#'
#' Makes the covariance matrix that [vordex_link()], [vordex_equate()] and [vordex_chain()] take
#' with `se = "delta"` (as `from_cov`, `to_cov`, or a chain's `cov`): a numeric matrix whose row and
#' column names are labels `ITEM:PARAM`, with the attribute `cov_param`, its parameterisation.
#' The functions call it on what they are given, so each object below can be given to them
#' directly; they write it to a temporary file in the commands' layout (a header `param`, then
#' the labels; each row its label and its values at 17 significant digits), so that a matrix gives
#' the same results as a file of the same numbers, bit for bit.
#'
#' \describe{
#'   \item{a labelled matrix}{a numeric matrix whose row and column names are `ITEM:PARAM`: the
#'     item as its item file names it and the parameter as the file's column (`a`, `b`, `c`,
#'     `b1`, ..., `d1`, ...) on the parameterisation D a (theta - b) with the file's D (`param =
#'     "irt"`, the default), or `ITEM:a`, `ITEM:d` (graded `ITEM:d1`, ...), `ITEM:g` on the
#'     slope-intercept parameterisation logit P = a theta + d, g the logit of the lower asymptote
#'     (`param = "slope-intercept"`). Kept as it is, with the attribute `cov_param`. The engine
#'     checks the rest, as it checks a file: labels that name no item or no parameter of its
#'     model, a row label other than the column's at its place, a matrix that is not symmetric
#'     within 1e-8 relative or not positive semi-definite, a negative variance, each an R error with
#'     the engine's message (its lines count the header as line 1, as for items).}
#'   \item{a mirt fit's `vcov()`}{with `items` the data frame `mod2values()` gives of the same fit
#'     (its columns `item`, `name`, `parnum`). The matrix's names are `NAME.PARNUM` (`a1.3`, `d.4`,
#'     `g.5`): the parameter number `PARNUM` is looked up in `items$parnum`, which gives the item,
#'     and its `name` there must be `NAME`. The parameters become `a1` -> `a`, `d` -> `d`,
#'     `d1`, `d2`, ... -> `d1`, `d2`, ..., `g` -> `g`, on the slope-intercept parameterisation:
#'     mirt's logit a1 theta + d, with no scaling constant, and its `g` taken as estimated on the
#'     logit scale. Any other parameter (an upper asymptote `u`, a second dimension's `a2`, the
#'     `ak`, `d0` of nominal and partial-credit items, a group's `MEAN_1`) is refused naming it: the
#'     slope-intercept layout holds 1-3PL and graded items of one dimension.}
#'   \item{an equateIRT form}{a list with a named vector `coefficients` and a matrix `var` of the
#'     same order (one form of a `modIRT` object): the names `Dscrmn.ITEM`, `Dffclt.ITEM`,
#'     `Gussng.ITEM` become `ITEM:a`, `ITEM:d`, `ITEM:g`, on the slope-intercept parameterisation
#'     (equateIRT's covariance of the slope, the intercept and the logit of the guessing
#'     parameter, while its coefficients, which [as_vordex_items()] reads as the items, are a, b
#'     and c). Dichotomous items only; `var`'s own names, where it has them, must be the
#'     coefficients'.}
#' }
#'
#' The slope-intercept files are converted by the engine at the item file's estimates, with
#' a_si = D a: mirt's and equateIRT's slopes carry no scaling constant, so give `D = 1` (the
#' commands' default), as for their items.
#'
#' @param x The covariance: see Details.
#' @param items With a mirt `vcov()` matrix: the `mod2values()` data frame of the same fit.
#' @param param `"irt"` or `"slope-intercept"`: the parameterisation of a labelled matrix (`NULL`:
#'   its attribute `cov_param`, else `"irt"`). A mirt or equateIRT covariance is slope-intercept.
#' @return A numeric matrix with the row and column names `ITEM:PARAM` and the attribute
#'   `cov_param`.
#' @examples
#' # A mirt fit's vcov() of two 2PL items and the mod2values() rows of the same fit
#' v <- matrix(c(0.010, 0.002, 0, 0,
#'               0.002, 0.015, 0, 0,
#'               0, 0, 0.012, -0.001,
#'               0, 0, -0.001, 0.020), 4, 4)
#' dimnames(v) <- rep(list(c("a1.1", "d.2", "a1.5", "d.6")), 2)
#' pars <- data.frame(group = "all", item = rep(c("Q1", "Q2"), each = 4),
#'                    name = rep(c("a1", "d", "g", "u"), 2), parnum = 1:8)
#' vordex_cov(v, items = pars)
#' @export
vordex_cov <- function(x, items = NULL, param = NULL) {
  if (!is.null(param) && (!is.character(param) || length(param) != 1L || !param %in% cov_params))
    stop("param must be \"irt\" or \"slope-intercept\"", call. = FALSE)
  if (is.list(x) && !is.data.frame(x) && all(c("coefficients", "var") %in% names(x))) {
    m <- equateirt_cov(x)
    own <- "slope-intercept"
  } else {
    if (!is.matrix(x) || !is.numeric(x))
      stop("a covariance must be a numeric matrix labelled ITEM:PARAM, a mirt vcov() matrix with items = mod2values(), ",
           "or an equateIRT form (coefficients and var); got an object of class ", paste(class(x), collapse = "/"), call. = FALSE)
    if (is.null(rownames(x)) || is.null(colnames(x)))
      stop("a covariance matrix needs its parameters' labels as its row and column names: ITEM:PARAM, such as \"I01:a\"",
           call. = FALSE)
    if (!is.null(items)) {
      m <- x
      dimnames(m) <- list(mirt_labels(rownames(x), items), mirt_labels(colnames(x), items))
      attr(m, "cov_param") <- NULL
      own <- "slope-intercept"
    } else {
      bad <- !grepl(":", c(colnames(x), rownames(x)), fixed = TRUE)
      if (any(bad)) {
        label <- c(colnames(x), rownames(x))[bad][1]
        stop("covariance label \"", label, "\" is not ITEM:PARAM",
             if (grepl("^[A-Za-z_][A-Za-z0-9_]*\\.[0-9]+$", label)) " (a mirt vcov() matrix needs items = mod2values(fit))",
             call. = FALSE)
      }
      m <- x
      own <- attr(x, "cov_param")
    }
  }
  if (!is.null(own) && !is.null(param) && param != own) {
    kind <- if (is.list(x)) "an equateIRT covariance" else if (!is.null(items)) "a mirt covariance" else
      "the matrix (its attribute cov_param)"
    stop(kind, " is on the ", own, " parameterisation, not ", param, call. = FALSE)
  }
  storage.mode(m) <- "double"
  attr(m, "cov_param") <- if (!is.null(param)) param else if (!is.null(own)) own else "irt"
  m
}

# The parameterisations the commands read (--cov-param).
cov_params <- c("irt", "slope-intercept")

# A mirt vcov() label NAME.PARNUM as ITEM:PARAM, through the mod2values() rows of the same fit.
mirt_labels <- function(labels, items) {
  if (!is.data.frame(items) || !all(c("item", "name", "parnum") %in% names(items)))
    stop("items must be the data frame mod2values() gives, with the columns item, name and parnum", call. = FALSE)
  parts <- regmatches(labels, regexec("^(.+)\\.([0-9]+)$", labels))
  vapply(seq_along(labels), function(i) {
    p <- parts[[i]]
    if (length(p) != 3L) stop("covariance label \"", labels[i], "\" is not mirt's NAME.PARNUM (such as a1.3)", call. = FALSE)
    row <- match(as.numeric(p[3]), as.numeric(items$parnum))
    if (is.na(row)) stop("covariance label \"", labels[i], "\": parameter number ", p[3], " is not in items$parnum", call. = FALSE)
    name <- as.character(items$name[row])
    item <- utf8_text(as.character(items$item[row]), "an item name")
    if (name != p[2])
      stop("covariance label \"", labels[i], "\": parameter ", p[3], " of items is ", name, " of item ", item,
           ", not ", p[2], " (give the mod2values() of the same fit)", call. = FALSE)
    param <- if (name == "a1") "a" else if (grepl("^(d|d[0-9]+|g)$", name)) name else
      stop("covariance label \"", labels[i], "\": parameter ", name, " of item ", item, " has no place in the ",
           "slope-intercept covariance, which holds a1, d, d1, d2, ... and g (1-3PL and graded items of one dimension)",
           call. = FALSE)
    paste0(item, ":", param)
  }, "")
}

# An equateIRT form's var as a labelled matrix: Dscrmn.ITEM, Dffclt.ITEM, Gussng.ITEM as ITEM:a,
# ITEM:d, ITEM:g.
equateirt_cov <- function(form) {
  nm <- names(form$coefficients)
  v <- form$var
  if (is.null(nm)) stop("an equateIRT form's coefficients must be named Dscrmn.ITEM, Dffclt.ITEM or Gussng.ITEM", call. = FALSE)
  if (!is.matrix(v) || !is.numeric(v) || nrow(v) != length(nm) || ncol(v) != length(nm))
    stop("an equateIRT form's var must be a numeric matrix of one row and column per coefficient (", length(nm), ")", call. = FALSE)
  for (given in list(rownames(v), colnames(v)))
    if (!is.null(given) && !identical(as.character(given), nm))
      stop("an equateIRT form's var is named otherwise than its coefficients: its rows and columns must be in their order",
           call. = FALSE)
  kinds <- c(Dscrmn = "a", Dffclt = "d", Gussng = "g")
  type <- sub("\\..*$", "", nm)
  bad <- !type %in% names(kinds) | !grepl(".", nm, fixed = TRUE)
  if (any(bad))
    stop("equateIRT coefficient \"", nm[bad][1], "\" is not Dscrmn.ITEM, Dffclt.ITEM or Gussng.ITEM (dichotomous items)",
         call. = FALSE)
  labels <- paste0(utf8_text(sub("^[^.]*\\.", "", nm), "an item name"), ":", kinds[type])
  dimnames(v) <- list(labels, labels)
  v
}

# A covariance for the command: a file name as it is (its parameterisation the call's cov_param),
# anything vordex_cov() takes written to the scratch folder as `file` (a name without extension).
cov_file <- function(x, what, file, scratch, label = sprintf("%s (matrix)", what)) {
  if (is.null(x)) return(list(path = NULL, label = NULL, temp = NULL, param = NULL))
  if (is.character(x) && length(x) == 1L && !is.na(x)) return(list(path = x, label = x, temp = NULL, param = NULL))
  m <- tryCatch(vordex_cov(x), error = function(e) {
    stop(what, " must be the name of a covariance file or a covariance vordex_cov() takes: ", conditionMessage(e), call. = FALSE)
  })
  path <- file.path(scratch, paste0(file, ".csv"))
  write_cov_csv(m, path)
  list(path = path, label = label, temp = path, param = attr(m, "cov_param"))
}

# A labelled covariance matrix in the commands' layout: the header param and the column labels,
# then each row's label and values (as write_items_csv() writes numbers).
write_cov_csv <- function(m, path) {
  cols <- c(list(rownames(m)), lapply(seq_len(ncol(m)), function(j) unname(m[, j])))
  names(cols) <- c("param", colnames(m))
  write_items_csv(structure(cols, class = "data.frame", row.names = .set_row_names(nrow(m))), path)
}

# The --cov-param of a call: the one the call gives, which every covariance given as an object
# must be on; else the objects' own (all on one); NULL (the command's default) with neither.
cov_param_of <- function(files, given, where = "from_cov and to_cov") {
  if (!is.null(given) && (!is.character(given) || length(given) != 1L || !given %in% cov_params))
    stop("cov_param must be \"irt\" or \"slope-intercept\"", call. = FALSE)
  own <- unique(unlist(lapply(files, function(f) f$param)))
  if (length(own) > 1L)
    stop(where, " are on different parameterisations (", paste(own, collapse = " and "),
         "): the command reads both on one", call. = FALSE)
  if (!is.null(given) && length(own) && own != given)
    stop("cov_param is ", given, " but a covariance given is on the ", own, " parameterisation", call. = FALSE)
  if (!is.null(given)) given else if (length(own)) own
}

# The covariances a peer's object of two forms carries (an equateIRT modIRT object: each form's
# coefficients and var), FROM's and TO's, or NULL.
peer_covs <- function(x, forms) {
  if (!inherits(x, "modIRT") || !inherits(forms, "vordex_forms")) return(NULL)
  raw <- unclass(x)
  if (is.null(raw[[forms$from]]$var) || is.null(raw[[forms$to]]$var)) return(NULL)
  list(from = raw[[forms$from]], to = raw[[forms$to]])
}
