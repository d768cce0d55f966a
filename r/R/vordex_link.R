# vordex_link(): the `vordex link` command from R, run in this process on the same engine.

#' Link the item parameters of one test onto the scale of another
#'
#' Runs `vordex link` (the same C++ engine as the command line, compiled into the package) and
#' returns its results: for each method, the slope `A` and intercept `K` of
#' theta(TO) = A * theta(FROM) + K. Each argument is one option of the command, and only the
#' arguments given are passed on: every default is the command's own (`vordex_link(help = TRUE)`
#' prints them).
#'
#' | argument | `vordex link` option |
#' |---|---|
#' | `from`, `to` | the FROM and TO item files |
#' | `model` | `--model` |
#' | `anchors`, `to_anchors` | `--anchors`, `--to-anchors` |
#' | `methods` | `--method` |
#' | `symmetric` | `--symmetric` |
#' | `points`, `range` | `--points`, `--range LO:HI` |
#' | `weights` | `--weights` |
#' | `D` | `--D` |
#' | `se`, `screen` | `--se`, `--screen` |
#' | `from_cov`, `to_cov`, `cov_param` | `--from-cov`, `--to-cov`, `--cov-param` |
#' | `...` | any other option by its name, `_` for `-`: `from_metric = "normal"` is `--from-metric normal` |
#'
#' The results come from the command's `--json` document, the transformed FROM items from its
#' `--out` file, both read back without rounding.
#'
#' @param from,to The FROM test (carried onto the TO scale) and the TO test (whose scale is kept):
#'   each the name of an item file, passed to the command as it is (a relative name is read from
#'   the working directory), or items in any form [as_vordex_items()] takes: a data frame with the
#'   columns of a `vordex link` item file (`item,a,b,c` for 1-3PL, `item,a,b1,...,bk` for graded
#'   items, `item,a1,...,ak,c1,...,ck` for nominal items) as `read.csv()` gives them, a matrix or
#'   data frame with the item names as row names, a mirt coefficient matrix, a plink `sep.pars`
#'   object. Items are written to a temporary CSV file with every number at 17 significant digits,
#'   so that items read from a file give the same results as the file; `NA` becomes an empty cell.
#'   Rows in the engine's messages count the header as row 1. `from` may also hold two forms (a
#'   plink `irt.pars` object of two groups or an equateIRT `modIRT` object of two forms), `to`
#'   then left out: see [as_vordex_items()] for which is FROM and which is TO.
#' @param model The response model of every item, as `vordex_link(help = TRUE)` lists them; `NULL`
#'   for item files with a `model` column (each item its own model) or items whose source names it.
#' @param anchors The FROM anchor items by position or by name: a numeric vector such as
#'   `c(3, 6, 9)`, a character vector of item names such as `c("I31", "I32")`, or a list as the
#'   command takes it, such as `"1-12,15"` or `"I31,I32,5"` (a number or a range of numbers is a
#'   position, any other entry a name). `NULL`: the items whose names both tests hold, in FROM
#'   order (`pairs = FILE` in `...` reads from,to names of items renamed between the tests).
#' @param to_anchors The TO items paired in order with `anchors`, by position or by name (`NULL`:
#'   the same positions and names).
#' @param methods The methods to compute, of the words in `vordex_methods()$method`, in any case.
#'   `NULL`: the command's default.
#' @param symmetric `TRUE` adds the symmetric criteria of the methods that have them.
#' @param points The number of ability points of the grid.
#' @param range The lowest and highest ability point.
#' @param weights `"uniform"` (1 at every point) or `"normal"` (the standard normal density,
#'   summing to 1).
#' @param D The scaling constant D of both tests' slopes (such as 1.7 for estimates made with it).
#'   `from_D` and `to_D` in `...` set one test's, and `from_metric = "normal"` means 1.702.
#' @param se `"jackknife"` (each anchor left out) or `"bootstrap"` (anchor pairs resampled;
#'   `bootstrap = B` and `seed = S` in `...` choose the samples): adds the columns `se_A`, `se_K`,
#'   `replicates`, `replicates_failed`, and for the bootstrap its intervals. `"delta"`: the
#'   delta method's standard errors from the item parameters' covariances `from_cov` and `to_cov`
#'   (one of them at least; the two calibrations independent): adds `se_A`, `se_K` and `cov_AK`.
#' @param screen `"robust-z"` or `"robust-z:CUT"`: drops drifted anchors before the linking.
#' @param from_cov,to_cov With `se = "delta"`: the covariance of the FROM and of the TO test's
#'   item parameters, each the name of a covariance file (a square CSV, header `param` and the
#'   labels `ITEM:PARAM`, as the command reads it) or a covariance in any form [vordex_cov()]
#'   takes (a labelled matrix, a mirt `vcov()` after `vordex_cov(v, items = mod2values(fit))`, an
#'   equateIRT form), written to a temporary file at 17 significant digits. A form without one
#'   is taken as known. With `from` an equateIRT `modIRT` object of two forms, `NULL` takes the
#'   forms' own `var`.
#' @param cov_param The covariances' parameterisation, `"irt"` or `"slope-intercept"`, one for
#'   both: `NULL` takes the one the covariances given as matrices carry (their attribute
#'   `cov_param`), else the command's default (`"irt"`); a file name carries none.
#' @param ... Further options of `vordex link` by name: `pairs`, `strict_names`, `from_D`, `to_D`,
#'   `sep`, `decimal`, `from_metric`, `to_metric`, `from_format`, `to_format`, `from_form`,
#'   `to_form`, `from_items`, `to_items`, `categories`, `bootstrap`, `seed`, `out_method` (the method
#'   whose coefficients transform the items), `csv`, `plot`, `plot_size`, `report`, `label_from`,
#'   `label_to` (a picture or page names tests given as data frames by the expressions written for
#'   them, unless these say otherwise). A value `TRUE` gives the bare option;
#'   `FALSE` or `NULL` leaves it out. `json` and `out` are the package's own. `help = TRUE` prints
#'   the command's help (every option and its default) and returns it invisibly.
#' @return A list of class `vordex_link`:
#'   \describe{
#'     \item{`results`}{a data frame, one row per method and direction: `method` (as
#'       `vordex_methods()` spells it), `symmetric`, `A`, `K`, `criterion`, `iterations`,
#'       `gradient_norm`, `converged`, and the standard error columns when `se` is given.}
#'     \item{`items`}{the FROM items transformed by the method `applied` names (`out_method`, or by
#'       default the computed method of highest `out_rank` in `vordex_methods()`), as a data frame in
#'       the columns they came in; `NULL` when that method gave no coefficients.}
#'     \item{`applied`}{that method.}
#'     \item{`model`, `from`, `to`, `pairing`, `grid`, `anchors`, `warnings`, ...}{the rest of the
#'       command's JSON document: the model, each test's file and scaling, the grid, the anchor pairs
#'       (a data frame), the screening.}
#'     \item{`inputs`}{what [vordex_equate()] takes from a link: the two tests as given and the
#'       options that read them.}
#'   }
#'   `coef()`, `vcov()`, `summary()`, `as.data.frame()` and `plot()` work on it.
#'
#'   A method that did not converge is reported with `converged` `FALSE` and a warning carrying the
#'   engine's text (the command's exit status 1). Any other failure of the command (a bad option, an
#'   item file the engine refuses) is an R error with the engine's message.
#' @examples
#' res <- vordex_link(kb04_formx_3pl, kb04_formy_3pl, model = "3pl", anchors = seq(3, 36, by = 3))
#' res
#' coef(res)
#' head(res$items)
#'
#' # File names work as well, and every option of the command is at hand
#' vordex_link(system.file("extdata", "kb04-formx-3pl.csv", package = "vordex"),
#'             system.file("extdata", "kb04-formy-3pl.csv", package = "vordex"),
#'             model = "3pl", anchors = "3,6,9,12,15,18,21,24,27,30,33,36", methods = c("hb", "sl"),
#'             symmetric = TRUE, weights = "normal", se = "jackknife")
#'
#' # The delta method's standard errors from the item parameters' covariances: here each form's
#' # parameters uncorrelated, with standard errors 0.05 (a), 0.08 (b) and 0.02 (c)
#' item_cov <- function(items) {
#'   labels <- paste0(items$item, ":", rep(c("a", "b", "c"), each = nrow(items)))
#'   m <- diag(rep(c(0.05, 0.08, 0.02)^2, each = nrow(items)))
#'   dimnames(m) <- list(labels, labels)
#'   m
#' }
#' l <- vordex_link(kb04_formx_3pl, kb04_formy_3pl, model = "3pl", anchors = seq(3, 36, by = 3),
#'                  se = "delta", from_cov = item_cov(kb04_formx_3pl),
#'                  to_cov = item_cov(kb04_formy_3pl))
#' vcov(l)
#' @export
vordex_link <- function(from, to, model = NULL, anchors = NULL, to_anchors = NULL, methods = NULL,
                        symmetric = NULL, points = NULL, range = NULL, weights = NULL, D = NULL, se = NULL,
                        screen = NULL, from_cov = NULL, to_cov = NULL, cov_param = NULL, ...) {
  from_expr <- expr_text(substitute(from))
  to_expr <- if (!missing(to)) expr_text(substitute(to))
  extra <- list(...)
  if (wants_help(extra)) return(command_help(.link_main, "link"))
  scratch <- scratch_dir()
  pair <- two_forms(from, if (missing(to)) NULL else to, anchors, to_anchors, model)
  from_file <- item_file(pair$from, "from", scratch)
  to_file <- item_file(pair$to, "to", scratch)
  covs <- cov_files(from_cov, to_cov, cov_param, se, pair$cov, scratch)
  out_file <- file.path(scratch, "out.csv")

  opts <- list(model = pair$model, anchors = pair$anchors, to_anchors = pair$to_anchors,
               method = methods, symmetric = flag(symmetric, "symmetric"),
               points = points, range = range_text(range), weights = weights, D = D, se = se, screen = screen,
               from_cov = covs$from$path, to_cov = covs$to$path, cov_param = covs$param)
  opts <- c(opts, frame_labels(from_file, to_file, from_expr, to_expr, extra),
            dot_options(extra, c("json", "out"), "from_metric = \"normal\""))
  args <- c(from_file$path, to_file$path, option_args(opts), "--json", "-", "--out", out_file)

  run <- run_command(.link_main, "link", args)
  if (run$status == 1L && !nzchar(run$out) && grepl("^vordex link: --out: ", run$err)) {
    # The chosen method gave no coefficients to carry the items with: the results without them.
    run <- run_command(.link_main, "link", utils::head(args, -2))
    if (run$status %in% c(0L, 1L) && nzchar(run$out))
      run$err <- paste0(run$err, "vordex link: the items are not transformed: the method --out applies gave no coefficients\n")
  }
  err <- relabel(run$err, from_file, to_file, covs$from, covs$to)
  if (!run$status %in% c(0L, 1L) || !nzchar(run$out)) stop(engine_message(err), call. = FALSE)

  res <- link_document(.parse_json(run$out), opts$out_method)
  res$from$file <- from_file$label
  res$to$file <- to_file$label
  if (file.exists(out_file)) res$items <- read_items(out_file)
  res$inputs <- list(from = pair$from, to = pair$to, from_items = read_items_any(from_file$path),
                     to_items = read_items_any(to_file$path), options = opts[intersect(names(opts), item_options)])
  if (nzchar(err)) warning(engine_message(err), call. = FALSE)
  res
}

# The options that say how the items are read: what vordex_equate() passes on from a link.
item_options <- c("model", "D", "from_D", "to_D", "from_metric", "to_metric", "from_format", "to_format",
                  "from_form", "to_form", "from_items", "to_items", "categories", "sep", "decimal")

# The items of a file as the package reads them, or NULL where it cannot (a typed-format file).
read_items_any <- function(path) tryCatch(read_items(path), error = function(e) NULL)

# FROM and TO with their anchors: as given, or the two forms of one peer object in `from`.
two_forms <- function(from, to, anchors, to_anchors, model) {
  out <- list(from = from, to = to, anchors = anchors, to_anchors = to_anchors, model = model)
  if (!is.null(to)) return(out)
  forms <- tryCatch(as_vordex_items(from), error = function(e) NULL)
  if (!inherits(forms, "vordex_forms") || length(forms$items) != 2L)
    stop("to is missing: give the TO items, or in from an object of two forms (see as_vordex_items())", call. = FALSE)
  out$from <- forms$items[[forms$from]]
  out$to <- forms$items[[forms$to]]
  if (is.null(anchors) && !is.null(forms$common)) {
    out$anchors <- forms$common[, 1]
    out$to_anchors <- forms$common[, 2]
  }
  if (is.null(model)) out$model <- forms$model
  out$cov <- peer_covs(from, forms)
  out
}

# The covariance files of a call with se = "delta" and their --cov-param: those given, else the
# ones a peer's object of two forms carries (peer: from two_forms()).
cov_files <- function(from_cov, to_cov, cov_param, se, peer, scratch) {
  if (is.null(from_cov) && is.null(to_cov) && identical(tolower(se), "delta") && !is.null(peer)) {
    from_cov <- peer$from
    to_cov <- peer$to
  }
  files <- list(from = cov_file(from_cov, "from_cov", "from-cov", scratch), to = cov_file(to_cov, "to_cov", "to-cov", scratch))
  files$param <- cov_param_of(files[c("from", "to")], cov_param)
  files
}

# The command's JSON document as the package's result: results, anchors as data frames, method
# names spelled as the package spells them, and the method whose coefficients carried the items.
link_document <- function(doc, out_method = NULL) {
  results <- results_frame(doc$results)
  results$method <- method_names(results$method)
  doc$results <- NULL
  if (is.list(doc$anchors)) doc$anchors <- json_rows(doc$anchors)
  computed <- results$method[!results$symmetric]
  table <- .method_table()
  applied <- if (!is.null(out_method)) method_key(out_method)$method else {
    ranked <- table$method[order(-table$out_rank)]
    ranked[ranked %in% computed][1]
  }
  res <- c(list(results = results, applied = applied), doc)
  class(res) <- "vordex_link"
  res
}

#' The linking methods of the engine
#'
#' The engine's method table, as the package reads it from the compiled engine: the names
#' `vordex_link()`, `vordex_equate()` and `vordex_chain()` take (in any case) and give back.
#'
#' @return A data frame, one row per method: `method` (the name: mm, ms, hb, sl), `code` (as the
#'   command's printed tables show it), `moment` (computed from the parameters, no criterion
#'   minimized), `symmetric` (has a symmetric variant), `out_rank` (the computed method of highest
#'   rank transforms the items when none is named).
#' @examples
#' vordex_methods()
#' @export
vordex_methods <- function() .method_table()

#' @export
print.vordex_link <- function(x, ...) {
  cat(format_link_table(x), sep = "\n")
  invisible(x)
}

# The results table as the command prints it (its method rows), then the standard errors.
format_link_table <- function(x) {
  lines <- character()
  if (!is.null(x$model)) {
    lines <- c(lines, sprintf("Linking %s (FROM, %d items) onto %s (TO, %d items): model %s, %d anchor pair%s",
                              x$from$file, as.integer(x$from$items), x$to$file, as.integer(x$to$items),
                              x$model, NROW(x$anchors), if (NROW(x$anchors) == 1) "" else "s"),
               "")
  }
  r <- x$results
  table <- .method_table()
  moment <- r$method %in% table$method[table$moment]
  label <- paste0(table$code[match(r$method, table$method)], ifelse(r$symmetric, " symmetric", ""))
  fixed6 <- function(v) ifelse(is.na(v), "nan", sprintf("%.6f", v))
  general <- function(v) ifelse(is.na(v), "nan", sprintf("%.6g", v))
  lines <- c(lines, "method        A            K            criterion     iterations  gradient norm  converged",
             paste0(formatC(label, width = -12), "  ",
                    formatC(fixed6(r$A), width = 11), "  ", formatC(fixed6(r$K), width = 11), "  ",
                    formatC(ifelse(moment, "-", general(r$criterion)), width = -12), "  ",
                    formatC(ifelse(moment, "-", as.character(r$iterations)), width = 10), "  ",
                    formatC(ifelse(moment, "-", general(r$gradient_norm)), width = -13), "  ",
                    ifelse(r$converged, "yes", "NO")))
  if ("se_A" %in% names(r)) {
    cov <- "cov_AK" %in% names(r)
    lines <- c(lines, "", paste0("method        se(A)        se(K)", if (cov) "        cov(A,K)"),
               paste0(formatC(label, width = -12), "  ", formatC(fixed6(r$se_A), width = 11), "  ",
                      formatC(fixed6(r$se_K), width = 11), if (cov) paste0("  ", formatC(general(r$cov_AK), width = 12))))
  }
  lines
}

# The results of the JSON document as a data frame, columns in the order the engine writes them.
results_frame <- function(results) {
  cols <- unique(unlist(lapply(results, names)))
  # Fields that hold a list per result (the anchor pairs each used) become list columns.
  lists <- "anchors_used"
  out <- lapply(cols, function(col) {
    values <- lapply(results, function(r) if (is.null(r[[col]])) NA else r[[col]])
    if (col %in% lists) return(I(lapply(values, function(v) as.character(unlist(v)))))
    unlist(values)
  })
  names(out) <- cols
  if (!length(results)) out <- lapply(out, function(v) v[0])
  out <- as.data.frame(out, stringsAsFactors = FALSE, optional = TRUE)
  counts <- c("method", "symmetric", "converged", "iterations", "replicates", "replicates_failed", lists)
  for (col in setdiff(names(out), counts)) out[[col]] <- as.double(out[[col]])
  out
}

# The command's JSON document as the package's result (for the tests: the same reading of the
# command's output).
parse_link_json <- function(text, out_method = NULL) link_document(.parse_json(paste(text, collapse = "\n")), out_method)
