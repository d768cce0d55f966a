# vordex_equate(): the `vordex equate` command from R, run in this process on the same engine.

#' Equate the scores of one test to another under item response theory
#'
#' Runs `vordex equate` (the same C++ engine as the command line, compiled into the package) and
#' returns its conversions: true-score equating (`tse`) and observed-score equating (`ose`) of the
#' FROM test's scores to TO-test scores, on the link theta(TO) = A * theta(FROM) + K computed from
#' the anchors or given. Each argument is one option of the command, and only the arguments given
#' are passed on: every default is the command's own (`vordex_equate(help = TRUE)` prints them).
#' A link made by [vordex_link()], or a form's constants in a chain made by [vordex_chain()], can be
#' given in place of the items and the link:
#'
#' | argument | `vordex equate` option |
#' |---|---|
#' | `from`, `to` | the FROM and TO item files |
#' | `model` | `--model` |
#' | `anchors`, `to_anchors` | `--anchors`, `--to-anchors` |
#' | `link_method` | `--link-method` |
#' | `A`, `K` | `--A`, `--K` |
#' | `methods` | `--method` |
#' | `points`, `range`, `weights` | `--points`, `--range LO:HI`, `--weights` |
#' | `D` | `--D` |
#' | `tse_low`, `true_scores` | `--tse-low`, `--true-scores` |
#' | `score` | `--score` |
#' | `exclude_items`, `to_exclude_items` | `--exclude-items`, `--to-exclude-items` |
#' | `pop1`, `pop1_scale`, `pop2`, `synthetic` | `--pop1`, `--pop1-scale`, `--pop2`, `--synthetic` |
#' | `se` | `--se` |
#' | `from_cov`, `to_cov`, `cov_param` | `--from-cov`, `--to-cov`, `--cov-param` |
#' | `link` | FROM, TO, `--A`, `--K` and the options that read the items, from a [vordex_link()] result |
#' | `chain`, `form` | FROM (the form), TO (the base), `--A`, `--K`, from a [vordex_chain()] result |
#' | `...` | any other option by its name, `_` for `-`: `from_D = 1.7` is `--from-D 1.7` |
#'
#' The results come from the command's `--json` document, read back without rounding.
#'
#' @param from,to The FROM test (whose scores are converted) and the TO test (whose scores they
#'   are converted to): each the name of an item file, passed to the command as it is, or items in
#'   any form [as_vordex_items()] takes, written to a temporary CSV file with every number at 17
#'   significant digits, so that items read from a file give the same results as the file (see
#'   [vordex_link()]). Left out with `link` or `chain`.
#' @param model The response model: `"1pl"`, `"2pl"`, `"3pl"` or `"graded"` (the engine refuses
#'   nominal items, which have no category scores). `NULL` leaves it to the engine, which asks for it.
#' @param anchors,to_anchors The anchor items of a computed link, as for [vordex_link()]; left out
#'   when the link is given by `A` and `K`.
#' @param link_method The link computed from the anchors: a name of `vordex_methods()`, or
#'   `"hb-symmetric"`, `"sl-symmetric"`, in any case (`NULL`: the command's default). With `link`:
#'   the method whose constants are taken (`NULL`: the one that carried the link's items); with
#'   `chain`: the method of the form's constants (`NULL`: the chain's first).
#' @param A,K The link given instead: slope and intercept, both or neither; then no anchors are read.
#' @param methods The equatings, of `"tse"` (true score) and `"ose"` (observed score). `NULL`:
#'   the command's default.
#' @param points,range The ability grid: the link's criteria, and the points of the `normal`
#'   populations.
#' @param weights `"uniform"` or `"normal"`: the weights of the link's criteria over the grid.
#' @param D The scaling constant of both tests' slopes (`NULL`: the command's default;
#'   `from_metric = "normal"` means 1.702); `from_D` and `to_D` in `...` set one test's.
#' @param tse_low True scores at or below the lowest expected score: `"kolen"` (Kolen's line) or
#'   `"none"` (no value).
#' @param true_scores `NULL` (every integer score) or the true scores to equate, such as
#'   `c(2.5, 10, 17.25)`.
#' @param score `0` (categories score 0 to k-1) or `1` (1 to k).
#' @param exclude_items,to_exclude_items FROM and TO items left out of the scores, by number
#'   (`c(3, 6)` or `"1-12,15"`) or by name (such as an external anchor); `to_exclude_items` `NULL`:
#'   the `exclude_items` list.
#' @param pop1,pop2 The populations of the observed-score equating, on the TO scale: `"normal"`
#'   (the standard normal density on the grid points), `"normal:MEAN,SD"`, the name of a CSV file
#'   with the columns `theta,weight`, or a data frame with those columns (written to a temporary
#'   file at 17 significant digits, as the items are). `NULL`: the command's default, for `pop2`
#'   the `pop1` value.
#' @param pop1_scale `"to"` or `"from"`: population 1's points are on the FROM scale, carried by
#'   A theta + K.
#' @param synthetic The weights of populations 1 and 2 in the synthetic population.
#' @param se `NULL` (none), `"bootstrap"`: the link's anchor bootstrap samples (`bootstrap = B`,
#'   `seed = S` in `...`) give every equivalent a standard error (a link computed from anchors);
#'   or `"delta"`: the delta method's standard errors of every equivalent from the item
#'   parameters' covariances `from_cov` and `to_cov` (one of them at least), through the link
#'   computed from the anchors (a given `A`, `K`, and so a `link` or `chain`, does not move).
#'   The `se` column of `tse` and `ose`; `NA` where the command gives none.
#' @param from_cov,to_cov,cov_param With `se = "delta"`: the covariances of the FROM and TO
#'   tests' item parameters and their parameterisation, as for [vordex_link()].
#' @param link A result of [vordex_link()]: its two tests, the options that read them (model, D,
#'   metrics, formats) and the `A` and `K` of the method `link_method` names, passed as a given link
#'   at full precision. The result's `link` row then also has `source`, that method.
#' @param chain,form A result of [vordex_chain()] made with `forms` given as data frames or files,
#'   and one of its forms: that form's items (FROM), the base's (TO), and the form's constants onto
#'   the base by `link_method` as a given link; `source` names the method, form and base.
#' @param ... Further options of `vordex equate` by name: `from_metric`, `to_metric`, `from_D`,
#'   `to_D`, `from_format`, `to_format`, `from_form`, `to_form`, `from_items`, `to_items`,
#'   `categories`, `bootstrap`, `seed`, `screen`, `csv`, `plot`. A value `TRUE` gives the bare
#'   option; `FALSE` or `NULL` leaves it out. `json` is the package's own. `help = TRUE` prints
#'   the command's help (every option and its default) and returns it invisibly.
#' @return A list of class `vordex_equate`, the command's JSON document as R values:
#'   \describe{
#'     \item{`link`}{a data frame of one row: `method` (`"given"` for a given link), `symmetric`,
#'       `A`, `K`, `converged`, `anchors`, and with `screen` the list column `flagged`, the anchors
#'       the screen dropped.}
#'     \item{`model`, `score`, `from`, `to`}{the model, the category scoring, and for each test its
#'       file (`"from (data frame)"` for a data frame), items, items scored, lowest and highest
#'       score and lowest expected score.}
#'     \item{`bootstrap`}{with `se`: the samples, the seed and the failed links.}
#'     \item{`tse`}{with `tse`: a data frame, one row per FROM score: `score`, `theta` (on the TO
#'       scale; `NA`: none), `equivalent`, `interpolated`, `converged`, and `se` with `se`.}
#'     \item{`populations`}{with `ose`: `pop1`, `pop1_scale`, `pop2`, `synthetic` as the command
#'       reports them, and `points`, the number of points of each population.}
#'     \item{`ose`}{with `ose`: a data frame, one row per FROM score: `score`, `equivalent`,
#'       `from_freq`, `to_freq`, `eap`, `eap_sd`, and `se` with `se`.}
#'   }
#'   The attribute `table` holds the command's table, which the print method shows. `coef()`,
#'   `vcov()`, `summary()`, `as.data.frame()` and `plot()` work on it.
#'   A link or a true score that did not converge is reported with `converged` `FALSE` and a
#'   warning carrying the engine's text (the command's exit status 1). Any other failure (a bad
#'   option, an item or population file the engine refuses) is an R error with the engine's message.
#' @seealso [vordex_link()] for the linking alone.
#' @examples
#' x <- kb04_formx_3pl
#' y <- kb04_formy_3pl
#' eq <- vordex_equate(x, y, model = "3pl", anchors = seq(3, 36, by = 3), D = 1.7)
#' eq
#' eq$link
#' head(eq$tse)
#'
#' # The link just computed, by the method that carried its items
#' l <- vordex_link(x, y, model = "3pl", anchors = seq(3, 36, by = 3), D = 1.7)
#' head(vordex_equate(link = l, methods = "tse")$tse)
#'
#' # A given link, true scores of one's choosing, and the book's population 1 (Form Y scale)
#' pop <- system.file("extdata", "kb04-pop-book.csv", package = "vordex")
#' vordex_equate(x, y, model = "3pl", A = 1.1, K = -0.5, D = 1.7,
#'               true_scores = c(10, 20.5, 30), pop1 = pop, synthetic = c(1, 0))
#'
#' # A population as a data frame: a normal density on 21 points of the TO scale
#' theta <- seq(-4, 4, length.out = 21)
#' vordex_equate(x, y, model = "3pl", A = 1.1, K = -0.5, D = 1.7, methods = "ose",
#'               pop1 = data.frame(theta = theta, weight = dnorm(theta, 0.2, 1.1)))$ose[1:5, ]
#' @export
vordex_equate <- function(from, to, model = NULL, anchors = NULL, to_anchors = NULL, link_method = NULL,
                          A = NULL, K = NULL, methods = NULL, points = NULL, range = NULL, weights = NULL,
                          D = NULL, tse_low = NULL, true_scores = NULL, score = NULL, exclude_items = NULL,
                          to_exclude_items = NULL, pop1 = NULL, pop2 = NULL, pop1_scale = NULL, synthetic = NULL,
                          se = NULL, link = NULL, chain = NULL, form = NULL, from_cov = NULL, to_cov = NULL,
                          cov_param = NULL, ...) {
  from_expr <- if (!missing(from)) expr_text(substitute(from))
  to_expr <- if (!missing(to)) expr_text(substitute(to))
  extra <- list(...)
  if (wants_help(extra)) return(command_help(.equate_main, "equate"))
  scratch <- scratch_dir()
  given <- list(from = if (!missing(from)) from, to = if (!missing(to)) to, model = model,
                link_method = link_method, A = A, K = K)
  given <- if (!is.null(link)) from_link(link, given) else if (!is.null(chain)) from_chain(chain, form, given) else
    c(two_forms(given$from, given$to, anchors, to_anchors, model), given[c("link_method", "A", "K")])
  from_file <- item_file(given$from, "from", scratch)
  to_file <- item_file(given$to, "to", scratch)
  pop1_file <- population_file(pop1, "pop1", scratch)
  pop2_file <- population_file(pop2, "pop2", scratch)
  covs <- cov_files(from_cov, to_cov, cov_param, se, given$cov, scratch)

  opts <- list(model = given$model, anchors = given$anchors, to_anchors = given$to_anchors,
               link_method = given$link_method, A = given$A, K = given$K, method = methods,
               points = points, range = range_text(range), weights = weights, D = D,
               tse_low = tse_low, true_scores = true_scores, score = score,
               exclude_items = exclude_items, to_exclude_items = to_exclude_items,
               pop1 = pop1_file$path, pop1_scale = pop1_scale, pop2 = pop2_file$path,
               synthetic = synthetic, se = se, from_cov = covs$from$path, to_cov = covs$to$path,
               cov_param = covs$param)
  # The link's own reading of the items, where this call does not say otherwise.
  for (name in setdiff(names(given$options), names(extra))) if (is.null(opts[[name]])) opts[[name]] <- given$options[[name]]
  opts <- c(opts, frame_labels(from_file, to_file, from_expr, to_expr, extra), dot_options(extra, "json", "from_D = 1.7"))
  json_file <- file.path(scratch, "equate.json")
  args <- c(from_file$path, to_file$path, option_args(opts), "--json", json_file)

  run <- run_command(.equate_main, "equate", args)
  err <- relabel(run$err, from_file, to_file, pop1_file, pop2_file, covs$from, covs$to)
  if (!run$status %in% c(0L, 1L) || !file.exists(json_file)) stop(engine_message(err), call. = FALSE)

  res <- equate_document(read_json_file(json_file))
  res$from$file <- from_file$label
  res$to$file <- to_file$label
  table <- relabel(run$out, from_file, to_file, pop1_file, pop2_file)
  if (!is.null(res$populations)) {
    res$populations$pop1 <- relabel(res$populations$pop1, pop1_file, pop2_file)
    res$populations$pop2 <- relabel(res$populations$pop2, pop1_file, pop2_file)
    res$populations$points <- population_points(run$out)
  }
  if (!is.null(given$source)) res$link$source <- given$source
  attr(res, "table") <- table
  if (nzchar(err)) warning(engine_message(err), call. = FALSE)
  res
}

# The FROM and TO items and the link of a vordex_link() result: its two tests as given, the
# options that read them, and the A and K of its method (link_method: the one that carried its
# items), given to the command as they are.
from_link <- function(link, given) {
  if (!inherits(link, "vordex_link")) stop("link must be a result of vordex_link()", call. = FALSE)
  if (!is.null(given$from) || !is.null(given$to) || !is.null(given$A) || !is.null(given$K))
    stop("link gives the items and the link: leave out from, to, A and K", call. = FALSE)
  key <- if (is.null(given$link_method)) list(method = link$applied, symmetric = FALSE) else method_key(given$link_method)
  method <- method_labels(key$method, key$symmetric)
  row <- link$results[link$results$method == key$method & link$results$symmetric == key$symmetric, , drop = FALSE]
  if (nrow(row) != 1L || !is.finite(row$A) || !is.finite(row$K))
    stop("link has no constants of method ", method, ": it holds ",
         paste(unique(link$results$method), collapse = ", "), call. = FALSE)
  options <- link$inputs$options
  list(from = link$inputs$from, to = link$inputs$to, model = if (is.null(given$model)) link$model else given$model,
       A = row$A, K = row$K, options = options[setdiff(names(options), "model")], source = method)
}

# The same for a form of a vordex_chain() result: the form's items, the base's, and the form's
# constants onto the base by the method link_method names (the first of the result's methods).
from_chain <- function(chain, form, given) {
  if (!inherits(chain, "vordex_chain")) stop("chain must be a result of vordex_chain()", call. = FALSE)
  if (!is.character(form) || length(form) != 1L || is.na(form)) stop("form must name one form of the chain", call. = FALSE)
  if (!is.null(given$from) || !is.null(given$to) || !is.null(given$A) || !is.null(given$K))
    stop("chain and form give the items and the link: leave out from, to, A and K", call. = FALSE)
  forms <- chain$forms
  key <- if (is.null(given$link_method)) list(method = forms$method[1], symmetric = FALSE) else method_key(given$link_method)
  method <- method_labels(key$method, key$symmetric)
  row <- forms[forms$form == form & forms$method == key$method & forms$symmetric == key$symmetric, , drop = FALSE]
  if (!nrow(row)) stop("the chain has no form ", form, " by method ", method, ": its forms are ",
                       paste(unique(forms$form), collapse = ", "), call. = FALSE)
  row <- row[1, ]
  if (!is.finite(row$A) || !is.finite(row$K)) stop("form ", form, " has no constants by method ", method, call. = FALSE)
  files <- chain$inputs$forms
  if (is.null(files[[form]]) || is.null(files[[chain$base]]))
    stop("the chain's result does not hold the items of ", form, " and ", chain$base, call. = FALSE)
  model <- if (is.null(given$model)) chain$inputs$model else given$model
  list(from = files[[form]], to = files[[chain$base]], model = model, A = row$A, K = row$K,
       options = list(), source = paste0(method, ":", form, ">", chain$base))
}

#' @export
print.vordex_equate <- function(x, ...) {
  table <- attr(x, "table")
  if (is.null(table)) print(unclass(x)[intersect(c("link", "tse", "ose"), names(x))]) else cat(table)
  invisible(x)
}

# A population for the command: its text (normal, normal:MEAN,SD, a file name) as it is, a data
# frame written to the scratch folder.
population_file <- function(x, name, scratch) {
  if (is.null(x)) return(list(path = NULL, label = NULL, temp = NULL))
  if (is.character(x) && length(x) == 1L && !is.na(x)) return(list(path = x, label = x, temp = NULL))
  if (!is.data.frame(x))
    stop(name, " must be \"normal\", \"normal:MEAN,SD\", the name of a theta,weight file or a data frame with those columns",
         call. = FALSE)
  path <- file.path(scratch, paste0(name, ".csv"))
  write_items_csv(x, path)
  list(path = path, label = sprintf("%s (data frame)", name), temp = path)
}

# The number of points of each population, as the command's table reports them.
population_points <- function(table) {
  counts <- regmatches(table, regexec("population 1 .*, ([0-9]+) points; population 2 .*, ([0-9]+) points;", table))[[1]]
  if (length(counts) != 3L) return(c(pop1 = NA_integer_, pop2 = NA_integer_))
  c(pop1 = as.integer(counts[2]), pop2 = as.integer(counts[3]))
}

# The command's JSON document with its row arrays as data frames.
equate_document <- function(doc) {
  link <- doc$link
  flagged <- link$flagged
  link$flagged <- NULL
  link <- lapply(link, function(v) if (is.null(v)) NA_real_ else v)
  link$method <- method_names(link$method)
  link$A <- as.double(link$A)
  link$K <- as.double(link$K)
  link <- as.data.frame(link, stringsAsFactors = FALSE, optional = TRUE)
  if ("flagged" %in% names(doc$link)) link$flagged <- I(list(if (is.null(flagged)) character() else as.character(flagged)))
  doc$link <- link
  if ("tse" %in% names(doc)) doc$tse <- rows_frame(doc$tse, c("interpolated", "converged"))
  if ("ose" %in% names(doc)) doc$ose <- rows_frame(doc$ose, character())
  class(doc) <- "vordex_equate"
  doc
}

# JSON rows as a data frame: every column a double except the named logical ones.
rows_frame <- function(rows, logical) {
  cols <- unique(unlist(lapply(rows, names)))
  out <- lapply(cols, function(col) unlist(lapply(rows, function(r) if (is.null(r[[col]])) NA else r[[col]])))
  names(out) <- cols
  for (col in cols) out[[col]] <- if (col %in% logical) as.logical(out[[col]]) else as.double(out[[col]])
  as.data.frame(out, stringsAsFactors = FALSE, optional = TRUE)
}

# The command's JSON document as R values (for the tests: the same parser on the command's output).
parse_equate_json <- function(text) equate_document(.parse_json(paste(text, collapse = "\n")))

