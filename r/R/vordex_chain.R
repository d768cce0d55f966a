# vordex_chain(): the `vordex chain` command from R, run in this process on the same engine.

#' Link many forms and carry each onto the scale of one base form
#'
#' Runs `vordex chain` (the same C++ engine as the command line, compiled into the package): every
#' row of the plan is one link between two forms, linked as [vordex_link()] links; each form is
#' carried onto the base by the links of its path (theta(base) = A * theta(form) + K, composed
#' along the shortest path, averaged over every path or by the bisector of their lines), or by
#' Haberman's simultaneous linking of every form at once. Each argument is one option of the command, and only the arguments given are
#' passed on: every default is the command's own (`vordex_chain(help = TRUE)` prints them).
#'
#' | argument | `vordex chain` option |
#' |---|---|
#' | `plan` | the PLAN file |
#' | `base` | `--base` |
#' | `paths` | `--paths` |
#' | `methods` | `--method` |
#' | `symmetric` | `--symmetric` |
#' | `model` | `--model` |
#' | `points`, `range`, `weights` | `--points`, `--range LO:HI`, `--weights` |
#' | `se` | `--se` |
#' | `cov`, `cov_param` | the plan columns `from_cov`, `to_cov`, `cov_param` |
#' | `test` | `--test` |
#' | `items` | `--out-dir` (a temporary folder, read back) |
#' | `...` | any other option by its name, `_` for `-`: `from_metric`, `to_metric`, `bootstrap`, `seed`, `out_method`, `csv` |
#'
#' The results come from the command's `--json` document, read back without rounding.
#'
#' @param plan The plan: the name of a CSV plan file (`from,to,from_file,to_file[,anchors,
#'   to_anchors,...]`, its item files relative to its folder, as the command reads it), or a data
#'   frame with those columns. A data frame's file names are relative to the working directory; its
#'   `from_file` and `to_file` may be left out (or `NA`) where `forms` names the form's items. It is
#'   written to a temporary file as [vordex_link()] writes items (`NA` an empty cell: an empty
#'   `anchors` cell pairs the items whose names both files hold).
#' @param forms With a data frame plan: a named list, one element per form, each the name of an
#'   item file or items in any form [as_vordex_items()] takes (as for [vordex_link()]; written to a
#'   temporary file at 17 significant digits). `NULL`: the plan names every file.
#' @param base The form whose scale is kept (`NULL`: the TO form of the first row).
#' @param paths `"shortest"`, `"average"`, `"bisector"` or, with `se = "delta"`,
#'   `"weighted-bisector"` (the bisector with the weights that minimise its delta variance).
#' @param methods The methods, of the names in `vordex_methods()$method`, `"haberman"` and
#'   `"haberman-robust"`, in any case.
#' @param symmetric `TRUE` adds the symmetric criteria of every link.
#' @param model The response model of every link without a `model` cell.
#' @param points,range,weights The ability grid and its weights, as for [vordex_link()].
#' @param se `NULL` (none), `"jackknife"` or `"bootstrap"`: standard errors of every form's constants,
#'   composed along the paths and of the simultaneous fits (made again on every resampled set of the
#'   links' anchor pairs); or `"delta"`: the delta method's, from the forms' item covariances
#'   (`cov`, or the plan's columns `from_cov` and `to_cov`), carried through every link and path
#'   with the full covariance of the forms they share; the forms then also have `cov_AK`.
#' @param items `TRUE` returns every form's items carried onto the base by the method `out_method`
#'   (in `...`) names.
#' @param cov With a data frame plan and `se = "delta"`: a named list, one element per form that
#'   has one, each the covariance of the form's item parameters: the name of a covariance file or
#'   a covariance in any form [vordex_cov()] takes (as `from_cov` of [vordex_link()]; written to a
#'   temporary file at 17 significant digits). It fills the plan's `from_cov` and `to_cov` cells of
#'   every row naming the form, where the plan gives none (a plan's own cells are file names
#'   relative to the working directory). A form without one is taken as known. `NULL`: the plan
#'   names every file (a plan file names its own, relative to its folder).
#' @param cov_param The parameterisation of the covariances, `"irt"` or `"slope-intercept"`, for
#'   the rows whose plan `cov_param` cell is empty; a covariance given as a matrix carries its own
#'   (its attribute `cov_param`). A row's two forms' covariances are read on one.
#' @param test With `se = "delta"`: `"paths"` and/or `"identity"`, the Wald tests that every path
#'   to a form gives one (A, K), and that each closed ring of links gives A = 1, K = 0.
#' @param ... Further options of `vordex chain` by name. A value `TRUE` gives the bare option;
#'   `FALSE` or `NULL` leaves it out. `json` and `out_dir` are the package's own. `help = TRUE`
#'   prints the command's help (every option and its default) and returns it invisibly.
#' @return A list of class `vordex_chain`, the command's JSON document as R values:
#'   \describe{
#'     \item{`base`, `paths`}{the base form and the path rule.}
#'     \item{`links`}{a data frame, one row per plan row and link method: `row`, `from`, `to`,
#'       `method`, `symmetric`, `A`, `K`, `criterion`, `iterations`, `gradient_norm`, `converged`,
#'       `anchors`.}
#'     \item{`forms`}{a data frame, one row per method and form: `form`, `method`, `symmetric`, `A`,
#'       `K`, `path` (the forms of the shortest path as text, `"Y > Z"`; `NA` for a simultaneous fit),
#'       `se_A`, `se_K` (with `se`; `NA` where there is none), `cov_AK` (with `se = "delta"`),
#'       with `se` also `replicates` and
#'       `replicates_failed` (the replicates the standard errors came from, and those that failed),
#'       `spread_A`, `spread_K`.}
#'     \item{`all_paths`}{a data frame, one row per method, form and path: `form`, `method`,
#'       `symmetric`, `path` (as text), `rows` (plan rows, `+` forward, `-` backward), `A`, `K`.}
#'     \item{`tests`}{with `test`: a data frame, one row per test: `test`, `method`, `symmetric`,
#'       `form`, `paths` (the number of paths compared), `statistic`, `df`, `p_value` (`NA` where
#'       the differences have no variance), and for a ring `ring` (its forms, `"P>Q>B>P"`) and the
#'       `A` and `K` composed round it.}
#'     \item{`simultaneous`}{a list by method (`haberman`, `haberman-robust`), each with
#'       `huber_tuning`, `passes_slope`, `passes_location`, `scale_slope`, `scale_location` and the
#'       data frames `drift` (the items that drift most) and `residuals`.}
#'     \item{`items`}{with `items = TRUE`: a named list, each form's items on the base scale.}
#'     \item{`inputs`}{what [vordex_equate()] takes from a chain: `forms`, each form's items (a
#'       data frame, or its file's absolute name), and `model`.}
#'   }
#'   The attribute `table` holds the command's table, which the print method shows. `coef()`,
#'   `vcov()`, `summary()`, `as.data.frame()` and `plot()` work on it. A method that
#'   did not converge on some row is reported with `converged` `FALSE` and a warning carrying the
#'   engine's text; any other failure (a plan error, a bad option, an item file the engine refuses)
#'   is an R error with the engine's message.
#' @seealso [vordex_link()] for one link.
#' @examples
#' # Three forms: Y to Z by item positions, X to Y and X to Z by the names both files hold
#' plan <- system.file("extdata", "triangle", "plan.csv", package = "vordex")
#' ch <- vordex_chain(plan, model = "3pl", methods = c("sl", "haberman"), paths = "average")
#' ch
#' ch$forms[, c("form", "method", "A", "K")]
#'
#' # A plan as a data frame over the KB04 forms, given as data frames
#' kb <- data.frame(from = "X", to = "Y", anchors = "3,6,9,12,15,18,21,24,27,30,33,36")
#' res <- vordex_chain(kb, forms = list(X = kb04_formx_3pl, Y = kb04_formy_3pl), model = "3pl",
#'                     methods = "sl", se = "jackknife", items = TRUE)
#' res$forms
#' coef(res)
#' head(res$items$X)
#' # Form X's scores on Form Y's scale by the chain's constants
#' head(vordex_equate(chain = res, form = "X", methods = "tse")$tse)
#' @export
vordex_chain <- function(plan, forms = NULL, base = NULL, paths = NULL, methods = NULL, symmetric = NULL,
                         model = NULL, points = NULL, range = NULL, weights = NULL, se = NULL,
                         items = FALSE, cov = NULL, cov_param = NULL, test = NULL, ...) {
  extra <- list(...)
  if (wants_help(extra)) return(command_help(.chain_main, "chain"))
  scratch <- scratch_dir()
  written <- plan_file(plan, forms, scratch, cov, cov_param)
  json_file <- file.path(scratch, "chain.json")
  out_dir <- file.path(scratch, "items")
  opts <- list(base = base, paths = paths, method = methods, symmetric = flag(symmetric, "symmetric"),
               model = model, points = points, range = range_text(range), weights = weights, se = se, test = test)
  opts <- c(opts, dot_options(extra, c("json", "out_dir"), "out_method = \"hb\""))
  args <- c(written$plan$path, option_args(opts), "--json", json_file,
            if (flag(items, "items")) c("--out-dir", out_dir))

  run <- run_command(.chain_main, "chain", args)
  err <- do.call(relabel, c(list(run$err), written$files))
  if (!run$status %in% c(0L, 1L) || !file.exists(json_file)) stop(engine_message(err), call. = FALSE)

  res <- chain_document(read_json_file(json_file))
  if (isTRUE(items)) {
    files <- sort(list.files(out_dir, full.names = TRUE))
    res$items <- lapply(files, function(f) {
      if (grepl("\\.csv$", f, ignore.case = TRUE)) read_items(f) else readLines(f, warn = FALSE)
    })
    names(res$items) <- sub("\\.[^.]*$", "", basename(files))
  }
  res$inputs <- list(forms = written$forms, model = model)
  attr(res, "table") <- do.call(relabel, c(list(run$out), written$files))
  if (nzchar(err)) warning(engine_message(err), call. = FALSE)
  res
}

#' @export
print.vordex_chain <- function(x, ...) {
  table <- attr(x, "table")
  if (is.null(table)) print(unclass(x)[c("base", "paths", "forms")]) else cat(table)
  invisible(x)
}

# The plan for the command: a file name as it is; a data frame written to the scratch folder with
# its file names made absolute and the forms' data frames written beside it.
plan_file <- function(plan, forms, scratch, cov = NULL, cov_param = NULL) {
  if (is.character(plan) && length(plan) == 1L && !is.na(plan)) {
    if (!is.null(forms)) stop("forms names the items of a plan given as a data frame; a plan file names its own", call. = FALSE)
    if (!is.null(cov)) stop("cov names the covariances of a plan given as a data frame; a plan file names its own", call. = FALSE)
    if (!is.null(cov_param)) stop("cov_param goes with a plan given as a data frame; a plan file has its own cov_param column",
                                  call. = FALSE)
    return(list(plan = list(path = plan), files = list(), forms = plan_forms(plan)))
  }
  if (!is.data.frame(plan)) stop("plan must be a data frame or the name of a plan file", call. = FALSE)
  if (!is.null(forms) && (!is.list(forms) || is.data.frame(forms) || is.null(names(forms)) ||
                          any(!nzchar(names(forms))) || anyDuplicated(names(forms))))
    stop("forms must be a list with one element per form, named by the form", call. = FALSE)
  files <- list(list(path = file.path(scratch, "plan.csv"), label = "plan (data frame)",
                     temp = file.path(scratch, "plan.csv")))
  if (length(forms)) names(forms) <- utf8_text(names(forms), "a form's name")
  paths <- character()
  kept <- list()
  for (i in seq_along(forms)) {
    f <- forms[[i]]
    name <- names(forms)[i]
    if (is.character(f) && length(f) == 1L && !is.na(f)) {
      paths[name] <- absolute(f)
      kept[[name]] <- paths[[name]]
    } else {
      f <- tryCatch(as_vordex_items(f), error = function(e) {
        stop("forms$", name, " must be the name of an item file or items as_vordex_items() takes: ", conditionMessage(e), call. = FALSE)
      })
      if (!is.data.frame(f)) stop("forms$", name, " holds several forms: give one", call. = FALSE)
      path <- file.path(scratch, sprintf("form%d.csv", i))
      write_items_csv(f, path)
      paths[name] <- path
      kept[[name]] <- f
      files[[length(files) + 1L]] <- list(path = path, label = sprintf("%s (data frame)", name), temp = path)
    }
  }
  for (side in c("from", "to")) {
    col <- paste0(side, "_file")
    if (!side %in% names(plan)) next
    cells <- if (col %in% names(plan)) as.character(plan[[col]]) else rep(NA_character_, nrow(plan))
    named <- utf8_text(plan[[side]], "a form's name")
    fill <- (is.na(cells) | !nzchar(cells)) & named %in% names(paths)
    cells[fill] <- paths[named[fill]]
    given <- !fill & !is.na(cells) & nzchar(cells)
    cells[given] <- vapply(cells[given], absolute, "")
    plan[[col]] <- cells
  }
  covs <- plan_covs(plan, cov, cov_param, scratch)
  for (col in names(covs$columns)) plan[[col]] <- covs$columns[[col]]
  files <- c(files, covs$files)
  write_items_csv(plan, files[[1]]$path)
  named <- plan_forms(files[[1]]$path)
  kept <- c(kept, named[setdiff(names(named), names(kept))])
  list(plan = files[[1]], files = files, forms = kept)
}

# The plan's covariance columns from_cov, to_cov and cov_param: its own cells (file names made
# absolute), the empty ones filled by form from `cov` (each covariance written once, to one file,
# so that every row naming a form gives the same), a row's cov_param from its covariances' own or
# the call's. Returns the columns to write and the files written.
plan_covs <- function(plan, cov, cov_param, scratch) {
  if (!is.null(cov) && (!is.list(cov) || is.data.frame(cov) || is.null(names(cov)) || any(!nzchar(names(cov))) ||
                        anyDuplicated(names(cov))))
    stop("cov must be a list with one element per form, named by the form", call. = FALSE)
  cov_param_of(list(), cov_param)
  if (length(cov)) names(cov) <- utf8_text(names(cov), "a form's name")
  sides <- intersect(c("from", "to"), names(plan))
  unknown <- setdiff(names(cov), unlist(lapply(sides, function(side) utf8_text(plan[[side]], "a form's name"))))
  if (length(unknown)) stop("cov names form ", unknown[1], ", which no plan row links", call. = FALSE)
  written <- lapply(seq_along(cov), function(i) {
    name <- names(cov)[i]
    cov_file(cov[[i]], paste0("cov$", name), sprintf("cov%d", i), scratch, sprintf("%s covariance (matrix)", name))
  })
  names(written) <- names(cov)
  n <- nrow(plan)
  cell_text <- function(col) {
    v <- if (col %in% names(plan)) as.character(plan[[col]]) else rep(NA_character_, n)
    v[is.na(v)] <- ""
    v
  }
  params <- cell_text("cov_param")
  own <- rep(NA_character_, n)
  columns <- list()
  for (side in sides) {
    col <- paste0(side, "_cov")
    cells <- cell_text(col)
    given <- nzchar(cells)
    cells[given] <- vapply(cells[given], absolute, "")
    named <- utf8_text(plan[[side]], "a form's name")
    for (r in which(!given & named %in% names(written))) {
      f <- written[[named[r]]]
      cells[r] <- if (is.null(f$temp)) absolute(f$path) else f$path
      if (!is.null(f$param)) {
        if (!is.na(own[r]) && own[r] != f$param)
          stop("plan row ", r, " links ", plan$from[r], " and ", plan$to[r], ", whose covariances are on different ",
               "parameterisations (", own[r], " and ", f$param, "): a row's two are read on one", call. = FALSE)
        own[r] <- f$param
      }
    }
    if (any(nzchar(cells)) || col %in% names(plan)) columns[[col]] <- cells
  }
  clash <- !is.na(own) & nzchar(params) & params != own
  if (any(clash))
    stop("plan row ", which(clash)[1], ": its cov_param cell is ", params[clash][1], " but its covariance given is on the ",
         own[clash][1], " parameterisation", call. = FALSE)
  if (!is.null(cov_param) && any(!is.na(own) & own != cov_param))
    stop("cov_param is ", cov_param, " but a covariance in cov is on the ", own[!is.na(own) & own != cov_param][1],
         " parameterisation", call. = FALSE)
  fill <- !nzchar(params)
  params[fill & !is.na(own)] <- own[fill & !is.na(own)]
  if (!is.null(cov_param)) params[!nzchar(params)] <- cov_param
  if (any(nzchar(params)) || "cov_param" %in% names(plan)) columns$cov_param <- params
  list(columns = columns, files = Filter(function(f) !is.null(f$temp), written))
}

# The item files a plan file names, by form, as absolute names (its own relative to its folder);
# NULL where the plan cannot be read here (the command reports why).
plan_forms <- function(plan) {
  cols <- tryCatch(.read_csv_columns(plan, c("from", "to", "from_file", "to_file")), error = function(e) NULL)
  if (is.null(cols) || !all(c("from", "to", "from_file", "to_file") %in% names(cols))) return(list())
  dir <- dirname(absolute(plan))
  form <- c(cols$from, cols$to)
  file <- c(cols$from_file, cols$to_file)
  keep <- nzchar(file) & !duplicated(form)
  out <- lapply(file[keep], function(f) if (grepl("^(/|[A-Za-z]:[/\\\\])", f)) f else file.path(dir, f))
  names(out) <- form[keep]
  out
}

# A file name relative to the working directory as an absolute one (the plan's folder is a scratch one).
absolute <- function(f) {
  f <- path.expand(f)
  if (grepl("^(/|[A-Za-z]:[/\\\\]|\\\\\\\\)", f)) f else file.path(getwd(), f)
}

# The command's JSON document with its row arrays as data frames.
chain_document <- function(doc) {
  counts <- c("row", "iterations", "anchors")
  numbers <- c("A", "K", "criterion", "gradient_norm", "se_A", "se_K", "cov_AK", "spread_A", "spread_K")
  doc$links <- json_rows(doc$links, doubles = numbers)
  if (nrow(doc$links)) doc$links$method <- method_names(doc$links$method)
  forms <- doc$forms
  all <- list()
  for (f in forms)
    for (p in f$all_paths) all[[length(all) + 1L]] <- c(f[c("form", "method", "symmetric")], p)
  doc$forms <- json_rows(lapply(forms, function(f) { f$all_paths <- NULL; f }), doubles = numbers, paths = "path")
  doc$all_paths <- json_rows(all, doubles = numbers, paths = "path")
  if ("tests" %in% names(doc)) doc$tests <- json_rows(doc$tests, doubles = c("statistic", "p_value", "A", "K"))
  for (t in intersect(c("forms", "all_paths", "tests"), names(doc)))
    if (nrow(doc[[t]])) doc[[t]]$method <- method_names(doc[[t]]$method)
  sim <- lapply(doc$simultaneous, function(s) {
    resid <- c("observed", "fitted", "residual", "weight", "z")
    s$method <- NULL
    if (is.null(s$huber_tuning)) s$huber_tuning <- NA_real_
    s$drift <- json_rows(s$drift, doubles = resid)
    s$residuals <- json_rows(s$residuals, doubles = resid)
    s
  })
  names(sim) <- vapply(doc$simultaneous, function(s) s$method, "")
  doc$simultaneous <- sim
  first <- c("base", "paths", "links", "forms", "all_paths", "tests", "simultaneous")
  doc <- doc[c(intersect(first, names(doc)), setdiff(names(doc), first))]
  class(doc) <- "vordex_chain"
  doc
}

# JSON rows (a list of named lists) as a data frame: the doubles columns as doubles (null NA),
# the paths columns and any column of arrays (a value per step of a path) as text, the values
# joined by " > " (null NA), every other as the values give it.
json_rows <- function(rows, doubles = character(), paths = character()) {
  cols <- unique(unlist(lapply(rows, names)))
  out <- lapply(cols, function(col) {
    v <- lapply(rows, function(r) r[[col]])
    steps <- col %in% paths || any(vapply(v, function(e) length(e) != 1L && !is.null(e), NA))
    if (steps) return(vapply(v, function(p) if (is.null(p)) NA_character_ else paste(p, collapse = path_sep), ""))
    v <- unlist(lapply(v, function(e) if (is.null(e)) NA else e))
    if (col %in% doubles) as.double(v) else v
  })
  names(out) <- cols
  if (!length(cols)) return(data.frame())
  as.data.frame(out, stringsAsFactors = FALSE, optional = TRUE)
}

# Between the forms of a path in the paths columns.
path_sep <- " > "

# The command's JSON document as R values (for the tests: the same parser on the command's output).
parse_chain_json <- function(text) chain_document(.parse_json(paste(text, collapse = "\n")))
