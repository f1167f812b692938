-- Tables of the service's two databases, in the dialect MariaDB (and MySQL) reads; the loader
-- makes SQLite's of it. A line "-- database: NAME" starts the part of one database. Text columns
-- compare by the collation named below, the service's: letter case, accents and trailing blanks
-- do not count. On SQLite the loader gives each text column the gateway's collation of that rule
-- and makes each "BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY" the row id. Time columns hold
-- "YYYY-MM-DD HH:MM:SS" in UTC. Ids are 64-bit: a user-language's own rows take ids from
-- (user-language id << 32) + 1.
-- collation: utf8mb4_general_ci

-- database: maribunda

CREATE TABLE users (
  id             BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  username       VARCHAR(64) NOT NULL,
  password       TEXT NOT NULL DEFAULT '',  -- lower-case MD5 hex of the password
  nev            TEXT NOT NULL DEFAULT '',  -- full name, UTF-8
  deleted        INT NOT NULL DEFAULT 0,
  commtype       INT NOT NULL DEFAULT 0,
  timezone       INT NOT NULL DEFAULT 0,                  -- timezone_translate.id
  status         TEXT NOT NULL DEFAULT 'CALLDISABLE',
  tm_user_status TEXT NOT NULL DEFAULT 'OFFLINE',
  tmppassword     TEXT NOT NULL DEFAULT '',  -- one-time web password (32 lower-case hex digits)
  timetmppassword DATETIME,                  -- when it was stored
  nem            INT NOT NULL DEFAULT 0,     -- 1 woman, 2 man
  szuletett      DATE,                       -- birth date
  orszag         TEXT NOT NULL DEFAULT '',   -- country
  nyelvjaras     TEXT NOT NULL DEFAULT '',   -- dialect (native speakers, teachers)
  minosites      FLOAT NOT NULL DEFAULT 0,   -- rating
  favtop         TEXT NOT NULL DEFAULT ''    -- favourite topics
);
CREATE INDEX users_username ON users (username);

CREATE TABLE users_lang (
  id               BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_user          BIGINT NOT NULL,
  lngsrc           TEXT NOT NULL,            -- own language code
  lngdst           TEXT NOT NULL,            -- learned language code
  deleted          INT NOT NULL DEFAULT 0,
  fullrefresh      INT NOT NULL DEFAULT 1,
  timerefresh      DATETIME,
  timeping         DATETIME,
  training_level   INT NOT NULL DEFAULT -1,
  training_book    TEXT NOT NULL DEFAULT '',
  training_school  TEXT NOT NULL DEFAULT '',
  training_course  TEXT NOT NULL DEFAULT '',
  training_teacher TEXT NOT NULL DEFAULT '',
  topic_status     INT NOT NULL DEFAULT 0,
  grammar_status   INT NOT NULL DEFAULT 0,
  balance          DECIMAL(10,3) NOT NULL DEFAULT 0  -- money for booked lessons
);
CREATE INDEX users_lang_user ON users_lang (id_user);

CREATE TABLE timezone_translate (
  id             BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  mysql_timezone TEXT NOT NULL,
  ms_timezone    TEXT NOT NULL,
  timezone_diff  TEXT NOT NULL
);

CREATE TABLE service (
  variable VARCHAR(64) NOT NULL PRIMARY KEY,
  value    TEXT NOT NULL DEFAULT ''
);

CREATE TABLE service_updates (
  id         BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  timeupdate DATETIME NOT NULL DEFAULT (now()),
  flgupdate  INT NOT NULL DEFAULT 0
);

-- Dictionary words; their texts are in forditas, one row per language.
CREATE TABLE szo (
  id            BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_users_lang BIGINT NOT NULL DEFAULT 0,
  szint         TEXT NOT NULL DEFAULT '',   -- level letter
  szofaj        INT NOT NULL DEFAULT 0,                  -- part of speech
  deleted       INT NOT NULL DEFAULT 0,
  modified      DATETIME NOT NULL DEFAULT (now()),
  srcmodified   DATETIME
);

CREATE TABLE forditas (
  id            BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_szo        BIGINT NOT NULL,
  id_users_lang BIGINT NOT NULL DEFAULT 0,
  lang          TEXT NOT NULL,
  szo           TEXT NOT NULL DEFAULT '',
  kiejtes       TEXT NOT NULL DEFAULT '',   -- pronunciation
  magyarazat    TEXT NOT NULL DEFAULT '',   -- explanation
  pelda         TEXT NOT NULL DEFAULT '',   -- example
  nyelvtan      TEXT NOT NULL DEFAULT '',   -- grammar
  deleted       INT NOT NULL DEFAULT 0,
  modified      DATETIME NOT NULL DEFAULT (now()),
  srcmodified   DATETIME,
  srcchkinsert  DATETIME                    -- when a client inserted the row
);
CREATE INDEX forditas_szo ON forditas (id_szo);

-- Topics and their words.
CREATE TABLE csoport (
  id            BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_users_lang BIGINT NOT NULL DEFAULT 0,
  name          TEXT NOT NULL DEFAULT '',
  deleted       INT NOT NULL DEFAULT 0,
  modified      DATETIME NOT NULL DEFAULT (now()),
  srcmodified   DATETIME
);

CREATE TABLE szo_csoport (
  id_csoport  BIGINT NOT NULL,
  id_szo      BIGINT NOT NULL,
  deleted     INT NOT NULL DEFAULT 0,
  modified    DATETIME NOT NULL DEFAULT (now()),
  srcmodified DATETIME,
  PRIMARY KEY (id_csoport, id_szo)
);

-- Lessons (a tree through id_parent) and the translations they hold.
CREATE TABLE lecke (
  id               BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_users_lang    BIGINT NOT NULL,
  id_parent        BIGINT NOT NULL DEFAULT 0,
  sortnumber       INT NOT NULL DEFAULT 0,
  name             TEXT NOT NULL DEFAULT '',
  sharing          INT NOT NULL DEFAULT 0,
  password         TEXT NOT NULL DEFAULT '',
  selected         INT NOT NULL DEFAULT 0,
  training_book    TEXT NOT NULL DEFAULT '',
  training_school  TEXT NOT NULL DEFAULT '',
  training_course  TEXT NOT NULL DEFAULT '',
  training_teacher TEXT NOT NULL DEFAULT ''
);
CREATE INDEX lecke_users_lang ON lecke (id_users_lang);

CREATE TABLE lecke_forditas (
  id_lecke    BIGINT NOT NULL,
  id_forditas BIGINT NOT NULL,
  PRIMARY KEY (id_lecke, id_forditas)
);

-- message_id is the sender's id of the message (its second of sending), so two senders may use
-- the same one: the row has an id of its own.
CREATE TABLE messages (
  id           BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  message_id   BIGINT NOT NULL,
  `from`       BIGINT NOT NULL,
  `to`         BIGINT NOT NULL,
  message      TEXT NOT NULL DEFAULT '',    -- hex of the message with its head
  folder       INT NOT NULL DEFAULT 0,      -- 2: stored by the addressee's client, not shown yet
  message_time DATETIME NOT NULL DEFAULT (now()),
  read_time    DATETIME
);
CREATE INDEX messages_to ON messages (`to`);

-- Partners (type_conn 1) and blocked users (type_conn 2) of a user.
CREATE TABLE users_conn (
  id_user      BIGINT NOT NULL,
  id_user_conn BIGINT NOT NULL,
  type_conn    INT NOT NULL,
  comment      TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (id_user, id_user_conn)
);

-- Appointment slots: a teacher's (or native speaker's) free half hours, booked by a learner
-- (id_user_aspirant, 0 while free). Times in UTC.
CREATE TABLE scheduler (
  id               BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_user_target   BIGINT NOT NULL,
  id_user_aspirant BIGINT NOT NULL DEFAULT 0,
  time_start       DATETIME NOT NULL,
  time_end         DATETIME NOT NULL
);
CREATE INDEX scheduler_target ON scheduler (id_user_target, time_start);
CREATE INDEX scheduler_aspirant ON scheduler (id_user_aspirant);

-- A teacher's prices of a 25- and a 50-minute lesson. The client asks by the teacher's users id,
-- so id_users_lang holds that.
CREATE TABLE users_workers (
  id            BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_users_lang BIGINT NOT NULL,
  `25min`       DECIMAL(10,3) NOT NULL DEFAULT 0,
  `50min`       DECIMAL(10,3) NOT NULL DEFAULT 0
);
CREATE INDEX users_workers_lang ON users_workers (id_users_lang);

CREATE TABLE logger (
  id            BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_users_lang BIGINT NOT NULL,
  actiontime    DATETIME NOT NULL,
  action        INT NOT NULL
);

CREATE TABLE userlog (
  id       BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  username TEXT NOT NULL DEFAULT '',
  texttype TEXT NOT NULL DEFAULT '',
  text     TEXT NOT NULL DEFAULT '',
  created  DATETIME NOT NULL DEFAULT (now())
);

-- The learning tray and the trash.
CREATE TABLE talca (
  id            BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_users_lang BIGINT NOT NULL,
  tanulas       INT NOT NULL,
  id_szo        BIGINT NOT NULL,
  seltype       INT NOT NULL DEFAULT 0,
  tipus         INT NOT NULL,
  errcount      INT NOT NULL DEFAULT 0,
  modified      DATETIME NOT NULL DEFAULT (now())
);
CREATE INDEX talca_users_lang ON talca (id_users_lang, tanulas);

CREATE TABLE kuka (
  id_users_lang BIGINT NOT NULL,
  id_szo        BIGINT NOT NULL,
  PRIMARY KEY (id_users_lang, id_szo)
);

-- database: maribunda_bin

CREATE TABLE program (
  version BIGINT NOT NULL PRIMARY KEY,   -- packed program version
  exefile LONGBLOB NOT NULL           -- the installer
);

-- Packages of the handheld program; the newest by uploadtime is the one installed.
CREATE TABLE program_pda (
  uploadtime DATETIME NOT NULL,
  cabfile    LONGBLOB NOT NULL
);

-- MP3 voices of translations.
CREATE TABLE hang_info (
  id_forditas BIGINT NOT NULL PRIMARY KEY,
  id_szo      BIGINT NOT NULL,
  lang        TEXT NOT NULL,
  modified    DATETIME NOT NULL DEFAULT (now()),
  deleted     INT NOT NULL DEFAULT 0
);
CREATE TABLE hang_data (
  id_forditas BIGINT NOT NULL PRIMARY KEY,
  data        LONGBLOB NOT NULL
);

-- Speech-codec voices of translations.
CREATE TABLE hang_info_spx (
  id_forditas BIGINT NOT NULL PRIMARY KEY,
  id_szo      BIGINT NOT NULL,
  lang        TEXT NOT NULL,
  modified    DATETIME NOT NULL DEFAULT (now()),
  deleted     INT NOT NULL DEFAULT 0
);
CREATE TABLE hang_data_spx (
  id_forditas BIGINT NOT NULL PRIMARY KEY,
  data        LONGBLOB NOT NULL
);

-- JPEG pictures of words.
CREATE TABLE kep_info (
  id_szo   BIGINT NOT NULL PRIMARY KEY,
  modified DATETIME NOT NULL DEFAULT (now()),
  deleted  INT NOT NULL DEFAULT 0
);
CREATE TABLE kep_data (
  id_szo BIGINT NOT NULL PRIMARY KEY,
  data   LONGBLOB NOT NULL
);
