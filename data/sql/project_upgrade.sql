--Version 2
alter table keys add column key_version integer

create index i_keys3 on keys (key_version)

alter table locks add column lock_version integer

create index i_locks3 on locks (lock_version)

alter table key_lock add column key_lock_version integer

create index i_key_lock1 on key_lock (key_lock_version)

--Version 3
create table releases (
  release_id integer not null primary key,
  release_date date not null,
  release_notes text
)

create table rel_keys (
  key_id integer not null,
  key_number text,
  key_description text,
  key_profile text,
  key_cuts text,
  key_order integer,
  key_version integer not null,
  constraint pk_rel_keys primary key (key_version, key_id),
  constraint fk_rel_keys1 foreign key (key_version) references releases(release_id) on delete cascade
)

create index i_rel_keys1 on rel_keys (key_number)

create index i_rel_keys2 on rel_keys (key_order)

create index i_rel_keys3 on rel_keys (key_version)

create table rel_locks (
  lock_id integer not null,
  lock_number text,
  lock_description text,
  lock_profile text,
  lock_pinning text,
  lock_order integer,
  lock_version integer,
  constraint pk_rel_locks primary key (lock_version, lock_id),
  constraint fk_rel_locks1 foreign key (lock_version) references releases(release_id) on delete cascade
)

create index i_rel_locks1 on rel_locks (lock_number)

create index i_rel_locks2 on rel_locks (lock_order)

create index i_rel_locks3 on rel_locks (lock_version)

create table rel_key_lock (
  key_id integer not null,
  lock_id integer not null,
  key_lock_version integer,
  constraint pk_key_lock primary key (key_id, lock_id, key_lock_version),
  constraint fk_rel_key_lock1 foreign key (key_lock_version) references releases(release_id) on delete cascade
)

create index i_rel_key_lock1 on rel_key_lock (key_lock_version)

--Version 4
alter table rel_keys add column was_deleted integer not null default 0

alter table rel_locks add column was_deleted integer not null default 0

alter table rel_key_lock add column was_deleted integer not null default 0

create index i_rel_keys4 on rel_keys (was_deleted)

create index i_rel_locks4 on rel_locks (was_deleted)

create index i_rel_key_lock2 on rel_key_lock (was_deleted)

--Version 5
create table jobs (
  job_id integer not null primary key AUTOINCREMENT,
  job_status integer not null default 1,
  title text,
  their_reference text,
  our_reference text,
  total_price float,
  total_minutes integer
)

create index i_jobs1 on jobs (job_status)

create table job_info (
  job_id integer not null,
  info_name text not null,
  info_value text,
  constraint pk_job_info primary key (job_id, info_name),
  constraint fk_job_info1 foreign key (job_id) references jobs(job_id) on delete cascade
)

create table job_keys (
  job_id integer not null,
  key_id integer not null,
  key_number text,
  key_description text,
  key_profile text,
  key_cuts text,
  key_order integer,
  quantity integer,
  constraint pk_job_keys primary key (job_id, key_id),
  constraint fk_job_keys1 foreign key (job_id) references jobs(job_id) on delete cascade
)

create index i_job_keys1 on job_keys (key_number)

create table job_locks (
  job_id integer not null,
  lock_id integer not null,
  lock_number text,
  lock_description text,
  lock_profile text,
  lock_pinning text,
  lock_order integer,
  quantity integer,
  constraint pk_job_locks primary key (job_id, lock_id),
  constraint fk_job_locks1 foreign key (job_id) references jobs(job_id) on delete cascade
)

create index i_job_locks on job_locks (lock_number)

create table job_key_detail (
  job_key_id integer not null primary key AUTOINCREMENT,
  job_id integer not null,
  key_id integer not null,
  status integer not null default 0,
  constraint fk_job_key_detail1 foreign key (job_id, key_id) references job_keys(job_id, key_id) on delete cascade
)

create index i_job_key_detail1 on job_key_detail (status)

create table job_lock_detail (
  job_lock_id integer not null primary key AUTOINCREMENT,
  job_id integer not null,
  lock_id integer not null,
  status integer not null default 0,
  constraint fk_job_lock_detail1 foreign key (job_id, lock_id) references job_locks(job_id, lock_id) on delete cascade
)

create index i_job_lock_detail1 on job_lock_detail (status)

insert into info (info_name, info_value) values ('MinVersion', '1.0.0.0')

--Version 6
alter table job_key_detail add column stamping text

create unique index i_job_key_detail2 on job_key_detail (stamping)

alter table job_lock_detail add column stamping text

create unique index i_job_lock_detail2 on job_lock_detail (stamping)

--Version 7
create table hardware (
  hardware_id integer not null primary key autoincrement,
  part_number text not null,
  part_description text
)

create unique index ak_hardware on hardware (part_number)

alter table locks add column hardware_id integer references hardware(hardware_id)

alter table job_lock_detail add column hardware_id integer references hardware(hardware_id)

alter table job_locks add column hardware_id integer references hardware(hardware_id)

alter table rel_locks add column hardware_id integer references hardware(hardware_id)
